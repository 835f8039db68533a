#!/usr/bin/env python3
"""Usage events of the real application, seen by the fake vendor service: a crash report left in the log folder is
filed into crashes/sent and arrives as a native_crash event and the launch as app_launched, both with the timer's
flush; a text copied with xclip arrives as clip_captured through the flush when the tray's Quit ends the process. LARKSPURNOTE_API_BASE
points elsewhere and moves none of them. Usage: usage_events.py APP FAKE_SERVICE"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, poll_until  # noqa: E402
from checklist import Checklist  # noqa: E402
from fake_service import fake_service  # noqa: E402
from status_notifier_watcher import FakeWatcher  # noqa: E402
from gi.repository import GLib  # noqa: E402

APP, FAKE_SERVICE = sys.argv[1], sys.argv[2]
CONFIG = json.load(open(os.path.join(os.environ["LK_SOURCE_DIR"], "config", "app.json")))
REPORT = "crash-20261201-101010.000000001-000000.json"
COPIED = "usage events: a copied text"

checks = Checklist()


def leave_crash_report(data_dir):
    crashes = os.path.join(data_dir, "logs", "crashes")
    os.makedirs(crashes)
    with open(os.path.join(crashes, REPORT), "w") as report:
        json.dump({"kind": "native_panic", "timestamp": "2026-12-01T10:10:10+00:00", "app_version": "0.19.1",
                   "os": "linux", "arch": "x86_64", "panic_msg": "boom", "location": None, "backtrace": None,
                   "log_tail": None, "exception_code_hex": None, "faulting_module": None, "os_build": None}, report)
    return crashes


def named(events, name):
    return [event for event in events if event["event_name"] == name]


def main():
    home = tempfile.mkdtemp(prefix="lk-usage-home.")
    data_dir = os.path.join(home, ".local", "share", CONFIG["identifier"])
    crashes = leave_crash_report(data_dir)
    watcher = FakeWatcher()
    with fake_service(FAKE_SERVICE) as service:
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   LARKSPURNOTE_LOG="debug", LK_TEST_SERVICE_ORIGIN=service.origin,
                   LARKSPURNOTE_API_BASE="http://127.0.0.1:9/elsewhere")
        app = subprocess.Popen([APP], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            item = watcher.wait_for_item(1)
            filed = poll_until(lambda: os.path.exists(os.path.join(crashes, "sent", REPORT)))
            checks.expect("the crash report is filed into crashes/sent", filed and not os.path.exists(
                        os.path.join(crashes, REPORT)), sorted(os.listdir(crashes)))

            # The start-up's events go with the timer's next flush, ten seconds at most.
            started = poll_until(lambda: {"app_launched", "native_crash"} <= {
                event["event_name"] for event in service.tracking_events()})
            checks.expect("the start-up's events arrive on the timer", started, service.tracking_events())

            subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=COPIED.encode(), check=True,
                           timeout=PATIENCE)
            stored = poll_until(lambda: COPIED in subprocess.run(
                ["sqlite3", os.path.join(data_dir, "larkspurnote.db"), "SELECT text_content FROM clips;"],
                capture_output=True, text=True).stdout)
            checks.expect("the copied text is stored", stored)

            menu = poll_until(lambda: (lambda entries: entries if entries else None)(item.menu()))
            try:
                item.click(menu[-1])
            except GLib.Error:
                pass  # the process may end before it answers the click; the exit code tells
            try:
                code = app.wait(timeout=PATIENCE)
            except subprocess.TimeoutExpired:
                code = None
            checks.expect("the tray's Quit ends the process with 0", code == 0, code)
        finally:
            if app.poll() is None:
                app.kill()
                app.wait()

        # The copy's event goes with the exit flush; the fake may still be writing its record.
        def arrived():
            events = service.tracking_events()
            names = {event["event_name"] for event in events}
            return events if {"app_launched", "native_crash", "clip_captured"} <= names else None
        events = poll_until(arrived) or service.tracking_events()

        launched = named(events, "app_launched")
        checks.expect("one app_launched with the running version",
                      [event.get("properties") for event in launched]
                      == [{"version": CONFIG["version"], "os": "linux", "arch": "x86_64"}], launched)
        crashed = named(events, "native_crash")
        checks.expect("one native_crash with the report's fields and empty texts for the absent ones",
                      [event.get("properties") for event in crashed]
                      == [{"crash_kind": "native_panic", "exception_code_hex": "", "faulting_module": "",
                           "os_build": "", "app_version": "0.19.1"}], crashed)
        captured = named(events, "clip_captured")
        checks.expect("clip_captured for the copied text",
                      len(captured) == 1 and captured[0].get("properties", {}).get("content_type") == "text", captured)
        checks.expect("every event is the program's, stamped and without a platform",
                      all(event["product"] == "larkspurnote" and event.get("event_time", "").endswith("+00:00")
                          and "platform" not in event for event in events), events)
        batches = service.tracking_batches()
        checks.expect("logged out: no batch carries a Cookie",
                      batches and all(not any(line.lower().startswith("cookie:") for line in headers)
                                      for headers, _ in batches), [headers for headers, _ in batches])

    return checks.verdict("usage_events")


if __name__ == "__main__":
    sys.exit(main())
