#!/usr/bin/env python3
"""Page calls carrying ten megabytes, in the real application: a hotkey text that long is refused, log and crash
texts that long leave every log file and crash record within its byte bounds, and a run of such calls with malformed
arguments gives its memory back once it is over.
Usage: huge_page_calls.py APP"""
import json
import os
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import app_session, data_dir, wait_until, write_tray_only_settings  # noqa: E402

APP = sys.argv[1]
DATA = data_dir(os.environ["LK_SOURCE_DIR"])
# Made by the page itself: ten megabytes would take the driver many seconds per call.
HUGE = "@HUGE@"
# A log line is cut at 16 KiB; its time, level and target come on top.
LINE_BOUND = 16 * 1024 + 256
# A crash record: a 64 KiB log tail, the 4 KiB message, 256-byte location, 8 KiB stack and the record's fields.
RECORD_BOUND = 128 * 1024
# What a finished run of large calls may leave the process larger by.
KEPT_BOUND_MB = 100


def app_pid():
    """The application under the driver: the process running this very binary with this test's private home (tests
    run side by side start the same binary)."""
    binary = os.path.realpath(APP)
    home = f"HOME={os.environ['HOME']}".encode()
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and os.path.realpath(entry / "exe") == binary and \
                    home in (entry / "environ").read_bytes().split(b"\0"):
                return int(entry.name)
        except OSError:
            continue  # a process that ended or is not ours to look at
    raise AssertionError("the application's process was not found")


def resident_mb(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    raise AssertionError("no VmRSS")


def invoke_huge(page, command, args, at_once=1):
    """The page's answers to `at_once` calls of a command made together, whose arguments hold HUGE, each standing for
    ten megabytes of "K" (with the call's number in place of "#"); error texts come back cut, as they may quote an
    argument."""
    return [tuple(answer) for answer in page.execute_async(
        "const [command, args, marker, count, done] = arguments;"
        "const huge = 'K'.repeat(10 * 1024 * 1024);"
        "const call = (i) => window.fw.invoke(command, JSON.parse(args, (key, value) =>"
        "  typeof value === 'string' ? value.replaceAll(marker, huge).replaceAll('#', String(i)) : value))"
        "  .then(v => ['ok', v], e => ['error', String(e).slice(0, 300)]);"
        "Promise.all(Array.from({length: count}, (_, i) => call(i))).then(done);",
        command, json.dumps(args), HUGE, at_once)]


def log_files():
    return sorted((DATA / "logs").glob("larkspurnote.log.*"))


def main():
    write_tray_only_settings(APP, DATA)
    with app_session(APP) as page:
        wait_until(lambda: any("[App] Started" in path.read_text(errors="replace") for path in log_files()), 30,
                   "the start line")
        pid = app_pid()
        page.call("POST", "/timeouts", {"script": 120000})  # each call moves ten megabytes through the bridge

        print("== a hotkey text of ten megabytes is refused")
        for field in ("hotkey", "screenshotHotkey"):
            [answer] = invoke_huge(page, "save_settings", {"hotkey": "Shift+CmdOrCtrl+V", "maxClips": 500, field: HUGE})
            expected = f"hotkey text too long in {field}: 10485760 bytes, at most 128"
            assert answer == ("error", expected), answer
        settings = (DATA / "settings.json").read_text()
        assert "KKKK" not in settings, "the text reached the settings file"

        print("== log and crash texts of ten megabytes stay within the byte bounds")
        answers = invoke_huge(page, "record_frontend_log", {"level": "warn", "target": HUGE, "message": HUGE})
        assert answers == [("ok", None)], answers
        crash = {"kind": "frontend_uncaught", "message": f"# {HUGE}", "location": "app.js:1", "stack": HUGE}
        answers = invoke_huge(page, "record_frontend_crash", crash, at_once=3)
        assert answers == [("ok", None)] * 3, answers
        crashes = DATA / "logs" / "crashes"
        wait_until(lambda: len(list(crashes.glob("crash-*.json"))) == 3, 20, "three crash records")
        time.sleep(1)  # the file writer's queue
        for record in crashes.glob("crash-*.json"):
            assert record.stat().st_size < RECORD_BOUND, f"{record.name}: {record.stat().st_size} bytes"
        for path in log_files():
            longest = max(len(line) for line in path.read_bytes().split(b"\n"))
            assert longest < LINE_BOUND, f"{path.name}: a line of {longest} bytes"
            assert path.stat().st_size < 2 * 1024 * 1024, f"{path.name}: {path.stat().st_size} bytes"

        print("== memory taken by a run of large malformed calls is given back")
        before = resident_mb(pid)
        for command, args in [("search_clips", {"query": HUGE, "limit": "not a number #"}),
                              ("save_settings", {"hotkey": f"# {HUGE}", "maxClips": 500})]:
            for answer in invoke_huge(page, command, args, at_once=8):
                assert answer[0] == "error", answer
        during = resident_mb(pid)
        wait_until(lambda: resident_mb(pid) - before < KEPT_BOUND_MB, 20,
                   f"the resident size to come back within {KEPT_BOUND_MB} MB of {before:.0f} MB")
        print(f"  resident {before:.0f} MB before, {during:.0f} MB right after, {resident_mb(pid):.0f} MB later")
    print("huge page calls ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
