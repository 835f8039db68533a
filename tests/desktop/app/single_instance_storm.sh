#!/usr/bin/env bash
# Many starts of the real application at once on one fresh data folder, as autostart and a click at log-in do: one
# instance stays, every other start hands over and ends with 0, and the one that stays hears each hand-over.
set -euo pipefail
app=$1
starts=${2:-20}
identifier=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["identifier"])' "$LK_SOURCE_DIR/config/app.json")
data="$XDG_DATA_HOME/$identifier"
fail() { echo "FAIL: $*" >&2; cat "$data"/logs/larkspurnote.log.* 2>/dev/null | tail -40 >&2 || true; exit 1; }
handovers() { cat "$data"/logs/larkspurnote.log.* 2>/dev/null | grep -c "hand-over from a second launch" || true; }
wait_for() {  # wait_for SECONDS COMMAND...: polls until the command succeeds, for that many seconds of wall time
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

echo "== $starts starts at once"
out=$(mktemp -d)
pids=()
for i in $(seq "$starts"); do
  "$app" >"$out/$i.out" 2>&1 &
  pids+=($!)
done
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done' EXIT

running() {  # the starts whose process is still there
  local alive=()
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
  echo "${alive[@]}"
}
one_left() { [ "$(running | wc -w)" -eq 1 ]; }
wait_for 60 one_left || fail "$(running | wc -w) of $starts starts still run after 60 s"
sleep 3
[ "$(running | wc -w)" -eq 1 ] || fail "$(running | wc -w) instances run"
primary=$(running)

ended=0
for pid in "${pids[@]}"; do
  [ "$pid" = "$primary" ] && continue
  status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$out"/*.out >&2; fail "a second start ended with $status"; }
  ended=$((ended + 1))
done
[ "$ended" -eq $((starts - 1)) ] || fail "$ended starts ended"

echo "== the instance that stayed took every hand-over"
wait_for 30 bash -c "[ \$(cat '$data'/logs/larkspurnote.log.* | grep -c 'hand-over from a second launch') -ge $((starts - 1)) ]" \
  || fail "$(handovers) hand-overs reached the instance, $((starts - 1)) expected"
[ "$(handovers)" -eq $((starts - 1)) ] || fail "$(handovers) hand-overs, $((starts - 1)) expected"
kill -0 "$primary" 2>/dev/null || fail "the instance that stayed has ended"

echo "single instance under a start storm ok"
