#!/usr/bin/env bash
# Runs the page-log app and checks that the page's line and its crash report reached the log folder.
set -euo pipefail
app=$1
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

timeout 60 "$app" "$logs" "$LK_SOURCE_DIR/frontend/public/log.js"

log_file=$(ls "$logs"/larkspurnote.log.*)
grep -E '^[0-9T:.-]+Z  INFO frontend: \[main\] hello from the page \{"step":1\}$' "$log_file"
grep -E '^[0-9T:.-]+Z ERROR frontend: \[main\] .*page fault' "$log_file"
grep -E '^[0-9T:.-]+Z ERROR frontend: uncaught frontend_uncaught at .*page\.js:[0-9]+:[0-9]+: .*page fault' "$log_file"

shopt -s nullglob
reports=("$logs"/crashes/crash-*-000000.json)
[ "${#reports[@]}" -eq 1 ] || { echo "expected one crash report, found ${#reports[@]}" >&2; exit 1; }
python3 - "${reports[0]}" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
assert report["kind"] == "frontend_uncaught", report
assert "page fault" in report["panic_msg"], report
assert "page.js:" in report["location"], report
assert "hello from the page" in report["log_tail"], report
print("crash report ok:", report["location"])
PY
echo "page log ok"
