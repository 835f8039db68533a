#!/usr/bin/env bash
# The screenshot hotkey in the real application: the screen frozen by the real grab program into an owner-only file,
# the overlay shown full screen over the display, the capture frame made click-through at start-up; and, with no
# grab program on PATH, no overlay and both error lines.
set -euo pipefail
app=$1
identifier=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["identifier"])' "$LK_SOURCE_DIR/config/app.json")
fail() { echo "FAIL: $*" >&2; exit 1; }
# A step that fails outside a check still names itself.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

fresh_home() {
  export HOME=$(mktemp -d -p "${TMPDIR:-/tmp}" lk-home.XXXXXX)
  export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
  data="$XDG_DATA_HOME/$identifier"
  mkdir -p "$data" "$XDG_CONFIG_HOME"
  echo '{"max_clips": 500, "tray_only": true}' >"$data/settings.json"
}
# start_app [PATH]: the application with a temporary folder of its own, and its own PATH when one is given.
start_app() {
  mkdir -p "$HOME/tmp"
  TMPDIR="$HOME/tmp" PATH=${1:-$PATH} "$app" >"$HOME/stdout" 2>"$HOME/stderr" & app_pid=$!
}
stop_app() { kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; }
log_text() { cat "$data"/logs/larkspurnote.log.* 2>/dev/null || true; }
in_log() { log_text | grep -qF -- "$1"; }
# shellcheck source=../kit/waits.sh
. "$(dirname "$0")/../kit/waits.sh"
# The id of the visible window with the screenshot overlay's role.
overlay_window() {
  local id
  for id in $(xdotool search --onlyvisible --class . 2>/dev/null); do
    if xprop -id "$id" WM_WINDOW_ROLE 2>/dev/null | grep -q '"screenshot-overlay"'; then echo "$id"; return 0; fi
  done
  return 1
}
overlay_shown() { overlay_window >/dev/null; }
count_in_log() { log_text | grep -cF -- "$1" || true; }
more_in_log() { [ "$(count_in_log "$1")" -gt "$2" ]; }  # more_in_log TEXT COUNT
press_screenshot_hotkey() {
  wait_for 30 in_log "[Screenshot] Hotkey registered successfully" || fail "the screenshot hotkey was not registered"
  local pressed; pressed=$(count_in_log "[Screenshot] Hotkey pressed!")
  xdotool key shift+ctrl+a
  wait_for 10 more_in_log "[Screenshot] Hotkey pressed!" "$pressed" || fail "the hotkey press did not arrive"
}
trap stop_app EXIT

echo "== the hotkey freezes the screen and shows the overlay full screen"
fresh_home
start_app
wait_for 30 in_log "[ClickThrough:capture-frame-overlay] enabled" || fail "the capture frame is not click-through"
# On a busy machine the real grab may outlive its limit; the press is then repeated a few times.
grab_settled() { in_log "capture_full_screen OK" || more_in_log "area selection failed" "$1"; }
for _attempt in 1 2 3; do
  failures=$(count_in_log "area selection failed")
  press_screenshot_hotkey
  wait_for 20 grab_settled "$failures" || true
  in_log "capture_full_screen OK" && break
done
wait_for 20 overlay_shown || fail "no overlay: $(log_text | grep -F '[Screenshot]')"
window=$(overlay_window)
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN || fail "overlay not full screen"
geometry=$(xwininfo -id "$window")
for line in "Absolute upper-left X:  0" "Absolute upper-left Y:  0" "Width: 1920" "Height: 1080"; do
  grep -qF "$line" <<<"$geometry" || fail "overlay geometry lacks '$line': $geometry"
done
wait_for 10 in_log "[Screenshot] 0 pickable windows delivered" || fail "no pickable-window line"
in_log "[Screenshot] capture_full_screen OK (" || fail "no grab line"
folder="$data/screenshots-tmp"
[ "$(stat -c %a "$folder")" = 700 ] || fail "screenshots-tmp mode $(stat -c %a "$folder")"
shots=("$folder"/screenshot-*.png)
[ "${#shots[@]}" = 1 ] && [ -f "${shots[0]}" ] || fail "expected one screenshot file: ${shots[*]}"
[ "$(stat -c %a "${shots[0]}")" = 600 ] || fail "screenshot mode $(stat -c %a "${shots[0]}")"
size=$(identify -format '%wx%h' "${shots[0]}")
[ "$size" = 1920x1080 ] || fail "the frozen screen is $size"
[ -z "$(ls -A "$HOME/tmp")" ] || fail "the grab left $(ls -A "$HOME/tmp") behind"
stop_app

echo "== without a grab program: no overlay, both error lines"
fresh_home
no_programs=$(mktemp -d -p "${TMPDIR:-/tmp}" lk-nobin.XXXXXX)
start_app "$no_programs"
press_screenshot_hotkey
expected="No screenshot tool produced output. Install one of: grim, gnome-screenshot, scrot, imagemagick (last error: import: spawn failed: No such file or directory (os error 2))"
wait_for 20 in_log "[Screenshot] area selection failed: $expected" || fail "no task error line: $(log_text | grep -F '[Screenshot]')"
in_log "[Screenshot] capture_full_screen failed: $expected" || fail "no grab error line"
sleep 1
overlay_shown && fail "an overlay appeared without a screenshot"
stop_app
echo "area_selection: ok"
