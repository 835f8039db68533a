"""The running application as the session bus knows it: whether an instance holds its name, and quitting it as the
user does, through the tray's Quit (closing windows leaves it in the tray)."""
import json
import os
import subprocess

from bridge_webdriver import wait_until


def instance_running():
    """Whether an application still holds its single-instance name on the session bus."""
    identifier = json.load(open(os.path.join(os.environ["LK_SOURCE_DIR"], "config", "app.json")))["identifier"]
    answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/",
                             "--method", "org.freedesktop.DBus.NameHasOwner", f"{identifier}.SingleInstance"],
                            capture_output=True, text=True, timeout=20)
    return "true" in answer.stdout


def quit_through_tray(item):
    """Clicks the last entry of the tray item's menu, then waits for the instance to end: a start while one runs
    would only hand its arguments over to it."""
    try:
        item.click(item.menu()[-1])
    except Exception as error:  # noqa: BLE001 - the process may end before it answers the click
        print(f"quit: {error}")
    wait_until(lambda: not instance_running(), 30, "the application to end")
