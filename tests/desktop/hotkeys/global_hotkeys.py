#!/usr/bin/env python3
"""Global hotkeys in the real application on the test desktop: the panel hotkey toggles the panel whether Num Lock
is on or off; a combination another client holds is refused by save_settings with the service's text; a panel
hotkey moved or cleared through save_settings leaves only the new combination (or none) delivering."""
import glob
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, app_session, wait_until  # noqa: E402
from screen import windows_with_role  # noqa: E402

APP, GRABBER = sys.argv[1], sys.argv[2]
IDENTIFIER = json.load(open(os.path.join(os.environ["LK_SOURCE_DIR"], "config", "app.json")))["identifier"]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], IDENTIFIER)
# The panel ignores a toggle within this time of the previous one.
GRACE = 0.5
X_CONTROL, X_MOD1 = 0x4, 0x8


def log_text():
    text = ""
    for path in sorted(glob.glob(os.path.join(DATA, "logs", "larkspurnote.log.*"))):
        with open(path, errors="replace") as f:
            text += f.read()
    return text


def wait_for(condition, what, seconds=20):
    wait_until(condition, seconds, what)


def toggles():
    return log_text().count("toggle_window:")


def press(keys):
    subprocess.run(["xdotool", "key", keys], check=True)


def num_lock_on():
    state = subprocess.run(["xset", "q"], capture_output=True, text=True, check=True).stdout
    return re.search(r"Num Lock:\s+on", state) is not None


def set_num_lock(on):
    if num_lock_on() != on:
        press("Num_Lock")
    wait_for(lambda: num_lock_on() == on, f"Num Lock {'on' if on else 'off'}", 5)


def expect_toggle(keys):
    time.sleep(GRACE)
    before = toggles()
    press(keys)
    wait_for(lambda: toggles() == before + 1, f"a panel toggle from {keys}")


def saved_settings():
    with open(os.path.join(DATA, "settings.json")) as f:
        return json.load(f)


def main():
    os.makedirs(DATA, exist_ok=True)
    with open(os.path.join(DATA, "settings.json"), "w") as f:
        json.dump({"hotkey": "Shift+CmdOrCtrl+V", "max_clips": 500, "tray_only": True}, f)

    grabber = subprocess.Popen([GRABBER, "g", str(X_CONTROL | X_MOD1)], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, text=True)
    try:
        assert grabber.stdout.readline().strip() == "grabbed", "the other client could not grab Ctrl+Alt+G"
        with app_session(APP) as page:
            wait_for(lambda: "[ScrollCapture] Hotkey registered successfully" in log_text(), "start-up hotkeys", 30)

            print("== the panel hotkey with Num Lock off and on")
            set_num_lock(False)
            expect_toggle("shift+ctrl+v")
            set_num_lock(True)
            expect_toggle("shift+ctrl+v")
            set_num_lock(False)

            print("== the page's own shortcuts through the framework's global-shortcut commands")
            plugin = "plugin:global-shortcut|"
            assert page.invoke(plugin + "is_registered", {"shortcut": "Shift+CmdOrCtrl+V"}) == ("ok", True)
            assert page.invoke(plugin + "is_registered", {"shortcut": "Shift+Alt+J"}) == ("ok", False)
            answer = page.execute_async("""
                const done = arguments[arguments.length - 1];
                window.lkShortcutEvents = [];
                window.fw.listen('global-shortcut://triggered', (event) => window.lkShortcutEvents.push(event.payload))
                  .then(() => done('ok'), (error) => done('error: ' + error));""")
            assert answer == "ok", answer
            assert page.invoke(plugin + "register", {"shortcut": "Shift+Alt+J"}) == ("ok", None)
            press("shift+alt+j")
            events = wait_until(lambda: page.execute("return window.lkShortcutEvents;"), 20, "the shortcut event")
            assert events[0] == {"shortcut": "Shift+Alt+J", "state": "Pressed"}, events
            assert page.invoke(plugin + "unregister", {"shortcut": "Shift+Alt+J"}) == ("ok", None)
            assert page.invoke(plugin + "is_registered", {"shortcut": "Shift+Alt+J"}) == ("ok", False)
            # Granted to no window: refused before the command runs.
            for refused in ("register_all", "unregister_all"):
                answer = page.invoke(plugin + refused, {"shortcuts": ["Shift+Alt+J"]})
                assert answer == ("error", f"Command {plugin}{refused} not allowed by ACL"), answer

            print("== a combination another client holds is refused, yet saved")
            answer = page.invoke("save_settings", {"hotkey": "Shift+CmdOrCtrl+V", "maxClips": 500,
                                                  "screenshotHotkey": "CmdOrCtrl+Alt+G"})
            assert answer == ("error", "Ctrl+Alt+G is already taken by another application"), answer
            assert saved_settings()["screenshot_hotkey"] == "CmdOrCtrl+Alt+G"
            # The log line may reach the file after the answer reaches the page.
            wait_for(lambda: "[Shortcuts] cannot use hotkey 'CmdOrCtrl+Alt+G'" in log_text(), "the refusal's log line")

            print("== a new panel hotkey: only the new combination toggles")
            answer = page.invoke("save_settings", {"hotkey": "CmdOrCtrl+Alt+P", "maxClips": 500})
            assert answer == ("ok", None), answer
            time.sleep(GRACE)
            before = toggles()
            press("shift+ctrl+v")
            press("ctrl+alt+p")
            # Keys are delivered in order, so a toggle from the old combination would be in by now (and the new
            # one would then land in its grace period, which logs a line too).
            wait_for(lambda: toggles() > before, "a toggle from the new hotkey")
            assert toggles() == before + 1, f"{toggles() - before} toggles"

            print("== a cleared panel hotkey delivers nothing")
            answer = page.invoke("save_settings", {"hotkey": "", "maxClips": 500})
            assert answer == ("ok", None), answer
            time.sleep(GRACE)
            before = toggles()
            pressed_before = log_text().count("[Recording] Hotkey pressed!")
            press("ctrl+alt+p")
            press("shift+ctrl+r")
            wait_for(lambda: log_text().count("[Recording] Hotkey pressed!") > pressed_before, "the recording hotkey")
            assert toggles() == before, "the cleared hotkey still toggled the panel"
            # The press opens the region overlay on a frozen screen; on a busy machine the grab may outlive its
            # limit, which the task logs, and the press is repeated.
            for attempt in range(1, 4):
                wait_for(lambda: windows_with_role("recording-overlay")
                         or log_text().count("[Recording] selection failed: ") >= attempt, "the recording overlay",
                         seconds=60)
                if windows_with_role("recording-overlay"):
                    break
                press("shift+ctrl+r")
            assert windows_with_role("recording-overlay"), "no recording overlay after three presses"
    finally:
        grabber.stdin.close()
        grabber.wait(timeout=PATIENCE)
    print("global_hotkeys: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
