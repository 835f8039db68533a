#!/usr/bin/env python3
"""The keystroke overlay in the real app on the test desktop, driven through WebKitWebDriver, with the real xinput.

Switched on, the app opens the overlay window, keeps it above the others and starts its input monitor; what
xdotool then types and clicks reaches the queue once each, however many device events xinput reports for it.
Switched off, the monitor's xinput is told to stop and the window goes.

The overlay's own page drains the queue as it polls; the test stops that polling and reads the queue itself.

Usage: keystroke_overlay.py APP"""
import json
import os
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from bridge_webdriver import PATIENCE, app_session, data_dir, poll_until, show_state, wait_until  # noqa: E402
from bridge_webdriver import write_tray_only_settings  # noqa: E402
from app_log import log_text  # noqa: E402
from checklist import Checklist  # noqa: E402
from screen import windows_with_role  # noqa: E402

APP = sys.argv[1]
SOURCE = Path(os.environ["LK_SOURCE_DIR"])
OVERLAY_PAGE = "app://localhost/keystroke-overlay.html"
PANEL_PAGE = "app://localhost/index.html"
# Marks the end of what the test typed: once it has arrived, so has everything before it.
MARKER = ["key", "F5"]


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=PATIENCE)


class OverlayCheck(Checklist):
    def __init__(self, page, data):
        super().__init__()
        self.page = page
        self.data = data

    def invoke(self, command, payload=None):
        return self.page.invoke(command, payload or {})

    def events_until_marker(self):
        """Presses the marker key and drains the queue until it has come; answers what came before it."""
        xdotool("key", "F5")
        seen = []

        def drained():
            answer = self.invoke("get_pending_input_events")
            if answer[0] != "ok":
                raise AssertionError(f"get_pending_input_events: {answer}")
            seen.extend(answer[1])
            return MARKER in seen
        wait_until(drained, PATIENCE, "the marker key in the queue")
        return seen[:seen.index(MARKER)]

    def switch_on(self):
        answer = self.invoke("toggle_input_overlay", {"enabled": True})
        self.expect("switching on answers null", answer == ("ok", None), answer)
        overlay = wait_until(lambda: windows_with_role("keystroke-overlay"), PATIENCE, "the overlay window")[0]
        wait_until(lambda: "[InputOverlay] xinput monitoring started" in log_text(self.data), PATIENCE,
                   "the input monitor")
        state = subprocess.run(["xprop", "-id", overlay, "_NET_WM_STATE"], capture_output=True, text=True,
                               timeout=PATIENCE).stdout
        self.expect("the overlay is kept above", "_NET_WM_STATE_ABOVE" in state, state)

        # From here on the queue is the test's: the page's polling is stopped, and the first marker that arrives
        # shows xinput is listening.
        self.page.switch_to_page(OVERLAY_PAGE)
        self.page.execute("const last = setTimeout(() => {}, 0);"
                          "for (let id = 0; id <= last; id++) { clearTimeout(id); clearInterval(id); }")
        self.events_until_marker()

    def typed_and_clicked(self):
        xdotool("key", "ctrl+shift+a")
        xdotool("click", "1")
        events = self.events_until_marker()
        self.expect("one key event and one click", events == [["key", "Ctrl+Shift+A"], ["click", "Click"]], events)

    def switch_off(self):
        # Asked from the panel's page: the overlay's own page goes with its window.
        self.page.switch_to_page(PANEL_PAGE)
        answer = self.invoke("toggle_input_overlay", {"enabled": False})
        self.expect("switching off answers null", answer == ("ok", None), answer)
        stopped = poll_until(lambda: "[InputOverlay] xinput monitoring stopped" in log_text(self.data))
        self.expect("the monitor stops", stopped)
        self.expect("xinput was told to stop", "[InputOverlay] Sent SIGTERM to xinput pid=" in log_text(self.data))
        gone = poll_until(lambda: not windows_with_role("keystroke-overlay"))
        self.expect("the overlay window is closed", gone)


def write_settings(data):
    """Tray-only, and the screenshot hotkey away from the keys the test types."""
    write_tray_only_settings(APP, data)
    settings = data / "settings.json"
    values = json.loads(settings.read_text())
    values["screenshot_hotkey"] = "Shift+CmdOrCtrl+F10"
    settings.write_text(json.dumps(values, indent=2))


def main():
    data = data_dir(SOURCE)
    write_settings(data)
    with app_session(APP) as page:
        check = OverlayCheck(page, data)
        try:
            check.switch_on()
            check.typed_and_clicked()
            check.switch_off()
        except Exception:
            show_state(page, data)
            raise
    return check.verdict("keystroke_overlay")


sys.exit(main())
