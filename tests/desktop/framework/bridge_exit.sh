#!/usr/bin/env bash
# An exit request without a code is refused and the app keeps running; exit(0) then ends it with code 0 after the
# exit event.
set -uo pipefail
out=$(timeout 60 "$1" --exit-check)
status=$?
expected=$'ready\nexit requested code=none prevented=true\nexit requested code=0 prevented=false\nexit'
if [ "$status" -ne 0 ] || [ "$out" != "$expected" ]; then
  echo "bridge_exit: status $status, output:" >&2
  echo "$out" >&2
  exit 1
fi
echo "bridge_exit: ok"
