"""The running application as the session bus knows it: whether an instance holds its name, and quitting it as the
user does, through the tray's Quit (closing windows leaves it in the tray)."""
import json
import os
import subprocess
import time

from bridge_webdriver import PATIENCE


def instance_running():
    """Whether an application still holds its single-instance name on the session bus."""
    identifier = json.load(open(os.path.join(os.environ["LK_SOURCE_DIR"], "config", "app.json")))["identifier"]
    answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/",
                             "--method", "org.freedesktop.DBus.NameHasOwner", f"{identifier}.SingleInstance"],
                            capture_output=True, text=True, timeout=20)
    return "true" in answer.stdout


def quit_through_tray(item):
    """Clicks the last entry of the tray item's menu, then waits for the instance to end: a start while one runs
    would only hand its arguments over to it. The menu is read again before each click: the app rebuilds it when its
    state changes (an update check ending, say), and a click on an entry of the menu before is refused."""
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        try:
            item.click(item.menu()[-1])
        except Exception as error:  # noqa: BLE001 - the process may end before it answers the click
            print(f"quit: {error}")
        settled = time.monotonic() + 5
        while time.monotonic() < settled:
            if not instance_running():
                return
            time.sleep(0.2)
    raise AssertionError("timed out waiting for the application to end")
