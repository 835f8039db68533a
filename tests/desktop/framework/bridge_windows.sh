#!/usr/bin/env bash
# Windows from configuration and at run time, checked from outside: the window manager's view of the created
# window (size, position, no decorations, above others, off the task bar), a hidden window that still loads its
# page, focus and destruction listeners, the primary monitor, and one web process serving every window.
set -uo pipefail
app=$1
out=$(mktemp)
"$app" --windows-check >"$out" 2>/dev/null &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -f "$out"' EXIT

fail() { echo "bridge_windows: $*" >&2; echo "--- app output:" >&2; cat "$out" >&2; exit 1; }

# shellcheck source=../kit/waits.sh
. "$(dirname "$0")/../kit/waits.sh"
# The app's own output is the only signal.
ready_or_ended() { grep -q '^windows-ready$' "$out" || ! kill -0 "$pid" 2>/dev/null; }
wait_for "$PATIENCE" ready_or_ended
grep -q '^windows-ready$' "$out" || fail "the app never got ready"

for line in "monitor 1920x1080 at 0,0 scale 1" "quiet visible=false" "probe hidden visible=false" \
            "probe shown visible=true" "probe inner 300x200 title probe" "focused probe" \
            "destroyed quiet alive=false" "page loaded quiet" "page loaded probe"; do
  grep -qxF "$line" "$out" || fail "missing line: $line"
done

id=$(xdotool search --name '^probe$' | head -1)
[ -n "$id" ] || fail "no window named probe"
geometry=$(xwininfo -id "$id")
grep -q 'Width: 300' <<<"$geometry" && grep -q 'Height: 200' <<<"$geometry" || fail "size: $geometry"
grep -q 'Absolute upper-left X:  50' <<<"$geometry" && grep -q 'Absolute upper-left Y:  60' <<<"$geometry" \
  || fail "position: $geometry"
state=$(xprop -id "$id" _NET_WM_STATE _MOTIF_WM_HINTS)
grep -q '_NET_WM_STATE_ABOVE' <<<"$state" || fail "not above: $state"
grep -q '_NET_WM_STATE_SKIP_TASKBAR' <<<"$state" || fail "on the task bar: $state"
grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0' <<<"$state" || fail "decorated: $state"

processes=$(pgrep -c -P "$pid" -f WebKitWebProcess)
[ "$processes" -eq 1 ] || fail "$processes web processes for the windows"
echo "bridge_windows: ok"
