#!/usr/bin/env bash
# The test desktop itself: a display with a window manager, a private session bus and a private home.
set -euo pipefail
[[ $(xdpyinfo) == *'dimensions:    1920x1080 '* ]] || { echo "display is not 1920x1080"; exit 1; }
[[ $(xprop -root _NET_SUPPORTING_WM_CHECK) == *'window id'* ]] || { echo "no window manager"; exit 1; }
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetId >/dev/null || { echo "no session bus"; exit 1; }
case "$HOME" in /tmp/*|"${TMPDIR:-/tmp}"/*) ;; *) echo "HOME is not private: $HOME"; exit 1 ;; esac
echo "desktop ok: DISPLAY=$DISPLAY"
