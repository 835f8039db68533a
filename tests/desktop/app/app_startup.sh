#!/usr/bin/env bash
# Start-up of the real application, each case on a fresh private HOME within the test desktop.
set -euo pipefail
app=$1
identifier=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["identifier"])' "$LK_SOURCE_DIR/config/app.json")
bus_name="$identifier.SingleInstance"
object_path="/${bus_name//./\/}"
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=../kit/waits.sh
. "$(dirname "$0")/../kit/waits.sh"

fresh_home() {
  export HOME=$(mktemp -d -p "${TMPDIR:-/tmp}" lk-home.XXXXXX)
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  data="$XDG_DATA_HOME/$identifier"
}
start_app() { "$app" "$@" >"$HOME/stdout" 2>"$HOME/stderr" & app_pid=$!; }
stop_app() { kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; }
log_text() { cat "$data"/logs/larkspurnote.log.* 2>/dev/null || true; }
bus_owned() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner "$bus_name" | grep -q true; }
settings_window_shown() { xdotool search --onlyvisible --name "Larkspurnote Settings" >/dev/null 2>&1; }
settings_window_gone() { ! settings_window_shown; }
close_settings() {  # as a user does: Alt+F4 on the settings window, which the window manager turns into a close
  local window
  window=$(xdotool search --onlyvisible --name "Larkspurnote Settings" | head -n 1)
  [ -n "$window" ] || return 1
  xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 || return 1
  wait_for 10 settings_window_gone
}
mode() { stat -c %a "$1"; }
in_log() { log_text | grep -qF -- "$1"; }
log_count() { log_text | grep -cF -- "$1" || true; }

echo "== first start: data folder, settings, database, log; stale screenshots removed"
fresh_home
mkdir -p "$data/screenshots-tmp" && touch "$data/screenshots-tmp/a.png" "$data/screenshots-tmp/b.png"
start_app
wait_for 30 bus_owned || fail "the app did not claim $bus_name"
wait_for 20 in_log "[App] Started v" || fail "no start line in the log"
wait_for 20 in_log "[Screenshot] cleaned up" || fail "no clean-up line"
[ "$(mode "$data")" = 700 ] || fail "data folder mode $(mode "$data")"
[ "$(mode "$data/settings.json")" = 600 ] || fail "settings.json mode $(mode "$data/settings.json")"
[ -f "$data/larkspurnote.db" ] || fail "no database"
sqlite3 "$data/larkspurnote.db" 'PRAGMA integrity_check' | grep -qx ok || fail "database not ok"
[ -z "$(ls -A "$data/screenshots-tmp")" ] || fail "stale screenshots left"
in_log "[Screenshot] cleaned up 2 stale tempfile(s) in" || fail "wrong clean-up count"
wait_for 20 test -d "$data/clip-images-tmp" || fail "no clip image folder"
wait_for 20 test -d "$data/tray-icons" || fail "no tray icon folder"
open_folders=$(find "$data" -type d ! -perm 700)
[ -z "$open_folders" ] || fail "folders others may enter on the first start: $open_folders"

echo "== tray_only off: the settings window opens shortly after start"
wait_for 20 settings_window_shown || fail "settings window did not open"

echo "== closing windows keeps the process"
close_settings || fail "the settings window did not close"
# The app's main loop answers over D-Bus only if closing its last window did not end it.
gdbus introspect --session --dest "$bus_name" --object-path "$object_path" >/dev/null \
  && kill -0 "$app_pid" 2>/dev/null || fail "the process ended after its window closed"

echo "== a second launch hands over, exits 0 and the running instance opens settings"
settings_window_gone || fail "a settings window is open before the hand-over"
"$app" >/dev/null 2>&1 || fail "second launch exited with $?"
wait_for 20 settings_window_shown || fail "settings did not open after the hand-over"

echo "== ExecuteCallback over D-Bus does the same"
close_settings || fail "the settings window did not close before ExecuteCallback"
gdbus call --session --dest "$bus_name" --object-path "$object_path" \
  --method org.SingleInstance.DBus.ExecuteCallback "['$app']" "/" >/dev/null || fail "ExecuteCallback failed"
wait_for 20 settings_window_shown || fail "settings did not open after ExecuteCallback"

echo "== deep links: one URL argument starts one sign-in completion; as second of two, none; no query logged"
before=$(log_text | grep -c "Handling a sign-in deep link" || true)
"$app" "larkspurnote://auth/callback?code=SECRET123&state=s" >/dev/null 2>&1 || fail "deep-link launch failed"
wait_for 20 bash -c "[ \$(cat '$data'/logs/larkspurnote.log.* | grep -c 'Handling a sign-in deep link') -gt $before ]" \
  || fail "no sign-in completion started"
"$app" "--flag" "larkspurnote://auth/callback?code=OTHER" >/dev/null 2>&1 || fail "two-argument launch failed"
sleep 2  # a time to see nothing happen in: nothing marks a link that was left alone
after=$(log_text | grep -c "Handling a sign-in deep link" || true)
[ "$after" -eq $((before + 1)) ] || fail "expected exactly one sign-in completion, got $((after - before))"
in_log "[DeepLink]" || fail "no deep-link line"
! log_text | grep -q "SECRET123" || fail "a query string reached the log"
! log_text | grep -q "OTHER" || fail "the second-of-two link was handled"
stop_app

echo "== tray_only on: no settings window at start; a corrupt saved login is left untouched; an unusable panel"
echo "   hotkey is one error line and the start-up goes on"
fresh_home
mkdir -p "$data" && chmod 700 "$data"
start_app
wait_for 30 bus_owned || fail "no start"
wait_for 20 test -f "$data/settings.json" || fail "no settings written"
stop_app
python3 - "$data/settings.json" <<'PY'
import json, sys
path = sys.argv[1]
settings = json.load(open(path))
settings["tray_only"] = True
settings["hotkey"] = "Hyper+V"
json.dump(settings, open(path, "w"), indent=2)
PY
printf 'not json{' >"$data/auth_session.json"
registered_before=$(log_count "[ScrollCapture] Hotkey registered successfully")
start_app
wait_for 30 bus_owned || fail "no start with a corrupt saved login"
sleep 2  # a time to see nothing happen in: the settings window opens half a second after start when it does
! settings_window_shown || fail "settings window opened with tray_only on"
[ "$(cat "$data/auth_session.json")" = 'not json{' ] || fail "the corrupt saved login was changed"
hotkeys_after_the_panel() {
  [ "$(log_count "[ScrollCapture] Hotkey registered successfully")" -gt "$registered_before" ]
}
wait_for 20 hotkeys_after_the_panel || fail "the start-up stopped at the panel hotkey"
[ "$(log_text | grep -c "ERROR.*cannot use the panel hotkey 'Hyper+V'")" -eq 1 ] || \
  fail "not one error line for the unusable panel hotkey: $(log_text | grep -F "Hyper+V")"
stop_app

echo "== what a kill left of interrupted writes is removed at the next start, nothing else"
fresh_home
start_app
wait_for 30 bus_owned || fail "no start"
wait_for 20 test -f "$data/settings.json" || fail "no settings written"
wait_for 20 test -f "$data/tray-icons/larkspurnote-tray.png" || fail "no tray icon written"
stop_app
head -c 4000000 /dev/zero >"$data/.settings.json.0123456789abcdef.tmp"
printf '{' >"$data/.auth_session.json.fedcba9876543210.tmp"
printf 'x' >"$data/tray-icons/.larkspurnote-tray.png.00000000000000ff.tmp"
printf 'keep' >"$data/notes.tmp"
start_app
wait_for 30 bus_owned || fail "no second start"
wait_for 20 in_log "[private_fs] removed 2 leftover temporary file(s)" || fail "no removal line for the data folder"
wait_for 20 bash -c "! ls -A '$data/tray-icons' | grep -q '\.tmp$'" || fail "a leftover stayed in the tray icon folder"
leftovers=$(ls -A "$data" | grep '^\..*\.tmp$' || true)
[ -z "$leftovers" ] || fail "leftovers stayed: $leftovers"
[ "$(cat "$data/notes.tmp")" = keep ] || fail "a file that is no leftover was removed"
stop_app

echo "== an unopenable database ends the start-up with its fatal text"
fresh_home
mkdir -p "$data/larkspurnote.db"
status=0
timeout 60 "$app" >"$HOME/stdout" 2>"$HOME/stderr" || status=$?
[ "$status" -ne 0 ] || fail "start-up went on without a database"
grep -q "Failed to init database: " "$HOME/stderr" || { cat "$HOME/stderr" >&2; fail "no fatal database text"; }

echo "app start-up ok"
