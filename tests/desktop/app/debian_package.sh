#!/usr/bin/env bash
# The Debian package of this build: lintian finds no error, it holds the program, desktop entry, icons, man page and
# copyright file, the installed program records a copy on the test desktop with a private home, and removing the
# package leaves none of its files behind.
# Installing needs root (CI runs as root); elsewhere, or where the package is installed already, the test is skipped.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
# shellcheck source=../kit/waits.sh
. "$(dirname "$0")/../kit/waits.sh"

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
# Test runs side by side on one machine take turns: the package is one per machine.
exec {turn}>/tmp/larkspurnote-package-test.lock
flock "$turn"
! dpkg-query -W -f='${Status}' larkspurnote 2>/dev/null | grep -q 'ok installed' \
  || skip "larkspurnote is installed on this machine already; it is not replaced by a test"

out=$(mktemp -d)
app_pid=""
installed=""
cleanup() {
  [ -n "$app_pid" ] && { kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; }
  [ -n "$installed" ] && dpkg -r larkspurnote >/dev/null 2>&1
  rm -rf "$out"
}
trap cleanup EXIT

echo "== build the package from this tree"
deb=$(LK_PACKAGE_OUT=$out "$LK_SOURCE_DIR/scripts/package" "$LK_BUILD_DIR")
version=$(jq -r .version "$LK_SOURCE_DIR/config/app.json")
[ "$(basename "$deb")" = "larkspurnote_${version}_$(dpkg --print-architecture).deb" ] || fail "package named $deb"

echo "== lintian reports no error"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian found errors"

echo "== the package's files"
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/larkspurnote ./usr/share/applications/larkspurnote.desktop \
            ./usr/share/icons/hicolor/32x32/apps/larkspurnote.png \
            ./usr/share/icons/hicolor/128x128/apps/larkspurnote.png \
            ./usr/share/icons/hicolor/256x256/apps/larkspurnote.png \
            ./usr/share/man/man1/larkspurnote.1.gz ./usr/share/doc/larkspurnote/copyright; do
  grep -qxF "$file" <<<"$listing" || fail "$file missing from the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libwebkit2gtk-4.1-0 libsqlite3-0 xclip xdotool x11-utils ffmpeg xinput; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

echo "== install"
dpkg -i "$deb" >/dev/null || fail "dpkg -i failed"
installed=yes
files=$(dpkg -L larkspurnote | while read -r path; do [ -d "$path" ] || echo "$path"; done)
desktop-file-validate /usr/share/applications/larkspurnote.desktop || fail "the installed desktop entry is not valid"

echo "== the installed program records a copy, with a private home"
export HOME=$out/home XDG_DATA_HOME=$out/home/.local/share XDG_CONFIG_HOME=$out/home/.config \
       XDG_CACHE_HOME=$out/home/.cache
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
identifier=$(jq -r .identifier "$LK_SOURCE_DIR/config/app.json")
database=$XDG_DATA_HOME/$identifier/larkspurnote.db
(cd "$out" && exec /usr/bin/larkspurnote >"$out/stdout" 2>"$out/stderr") &
app_pid=$!
log_has() { grep -qF -- "$1" "$XDG_DATA_HOME/$identifier"/logs/larkspurnote.log.* 2>/dev/null; }
wait_for 30 log_has "[App] Started v$version" || { cat "$out/stderr" >&2; fail "no start line from the installed program"; }
wait_for 30 test -f "$database" || fail "no database"
text="copied into the installed program $$"
row_stored() {
  [ "$(sqlite3 "$database" "SELECT count(*) FROM clips WHERE text_content = '$text'" 2>/dev/null)" = 1 ]
}
# The watcher may still be settling its first view of the clipboard; a copy it has not seen is offered again.
stored=""
for _try in 1 2 3; do
  printf '%s' "$text" | xclip -selection clipboard -i
  if wait_for 20 row_stored; then stored=yes; break; fi
done
[ -n "$stored" ] || fail "the copy never reached the database"
# The link handler it registers names the installed program, as its autostart entry does (both from /proc/self/exe).
handler=$XDG_DATA_HOME/applications/$identifier.desktop
grep -qx 'Exec="/usr/bin/larkspurnote" %u' "$handler" || fail "link handler: $(grep Exec "$handler" 2>&1)"

echo "== removal leaves none of the package's files"
kill "$app_pid"; wait "$app_pid" 2>/dev/null || true; app_pid=""
dpkg -r larkspurnote >/dev/null || fail "dpkg -r failed"
installed=""
left=$(while read -r path; do [ ! -e "$path" ] || echo "$path"; done <<<"$files")
[ -z "$left" ] || fail "left behind: $left"
echo "ok"
