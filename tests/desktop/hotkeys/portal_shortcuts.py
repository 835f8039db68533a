#!/usr/bin/env python3
"""The real application on a Wayland-labelled session of the test desktop, with Debian's portal front end on the
private bus: our fake GlobalShortcuts back end binds, refuses and activates; the front end's end switches the app to
GNOME key bindings written with the real gsettings; a front end without the back end does so from the start."""
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import app_session, poll_until, wait_until  # noqa: E402
from portal_stack import PortalStack, name_has_owner  # noqa: E402
from screen import windows_with_role  # noqa: E402

APP = sys.argv[1]
IDENTIFIER = json.load(open(os.path.join(os.environ["LK_SOURCE_DIR"], "config", "app.json")))["identifier"]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], IDENTIFIER)
SCHEMA = "org.gnome.settings-daemon.plugins.media-keys"
TOGGLE_PATH = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/larkspur-toggle/"
# The panel ignores a toggle within this time of the previous one.
GRACE = 0.5


def log_text():
    text = ""
    for path in sorted(glob.glob(os.path.join(DATA, "logs", "larkspurnote.log.*"))):
        with open(path, errors="replace") as f:
            text += f.read()
    return text


def wait_for_log(line, seconds=20):
    wait_until(lambda: line in log_text(), seconds, repr(line))


def panel_visible():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Larkspurnote$"], capture_output=True,
                           text=True).stdout.split()
    return len(found) == 1


def screenshot_overlay():
    """The id of the visible window with the screenshot overlay's role, or None."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."], capture_output=True,
                           text=True).stdout.split()
    for window in found:
        role = subprocess.run(["xprop", "-id", window, "WM_WINDOW_ROLE"], capture_output=True, text=True).stdout
        if '"screenshot-overlay"' in role:
            return window
    return None


def gsettings_get(*args):
    return subprocess.run(["gsettings", "get", *args], capture_output=True, text=True, check=True).stdout.strip()


def gnome_toggle_binding():
    return gsettings_get(f"{SCHEMA}.custom-keybinding:{TOGGLE_PATH}", "binding")


def gnome_list():
    return gsettings_get(SCHEMA, "custom-keybindings")


def start_fresh(settings):
    shutil.rmtree(DATA, ignore_errors=True)
    shutil.rmtree(os.path.join(os.environ["XDG_CONFIG_HOME"], "glib-2.0"), ignore_errors=True)
    os.makedirs(DATA, mode=0o700)
    with open(os.path.join(DATA, "settings.json"), "w") as f:
        json.dump({"max_clips": 500, "tray_only": True, **settings}, f)


def save_hotkey(page, hotkey):
    answer = page.invoke("save_settings", {"hotkey": hotkey, "maxClips": 500, "scrollCaptureHotkey": "Alt+S"})
    assert answer == ("ok", None), answer


def with_back_end():
    start_fresh({"hotkey": "Shift+CmdOrCtrl+V", "screenshot_hotkey": "", "recording_hotkey": "",
                 "scroll_capture_hotkey": "Alt+S"})
    stack = PortalStack()
    try:
        with app_session(APP) as page:
            print("== start-up: one session, one bind of the non-empty texts")
            wait_for_log("[PortalShortcuts] Bound: id=scroll-capture trigger=ALT+s")
            assert "[PortalShortcuts] Bound: id=toggle-panel trigger=SHIFT+CTRL+v" in log_text()
            assert "[PortalShortcuts] Connected to GlobalShortcuts portal" in log_text()
            assert "[PortalShortcuts] Session created" in log_text()
            assert "[PortalShortcuts] Listening for shortcut activations" in log_text()
            calls = stack.calls()
            assert [c["method"] for c in calls] == ["CreateSession", "BindShortcuts"], calls
            assert calls[1]["shortcuts"] == [["toggle-panel", "Toggle Clipboard Panel", "SHIFT+CTRL+v"],
                                             ["scroll-capture", "Scroll Capture", "ALT+s"]], calls
            assert calls[1]["parent_window"] == ""

            print("== an activation of screenshot shows the screenshot overlay")
            # Under automation the panel starts out shown; hidden first, so the overlay's focus cannot hide it.
            assert page.invoke("do_hide_window", {}) == ("ok", None)
            wait_until(lambda: not panel_visible(), 10, "the panel to hide")
            # On a busy machine the real grab may outlive its limit; the activation is then repeated.
            for attempt in range(1, 4):
                stack.activate("screenshot")
                wait_until(lambda: "[Screenshot] capture_full_screen OK (" in log_text()
                           or log_text().count("[PortalShortcuts] Screenshot failed: ") >= attempt, 30,
                           "the screen grab")
                if "[Screenshot] capture_full_screen OK (" in log_text():
                    break
            wait_until(screenshot_overlay, 30, "the screenshot overlay")
            subprocess.run(["xdotool", "windowunmap", screenshot_overlay()], check=True)

            print("== a recording activation opens the region overlay")
            # Checked while the panel is hidden, as this overlay takes the focus too. This route drops a failed grab
            # silently (on a busy machine the grab may outlive its limit), so a missing overlay is asked for again.
            for _ in range(3):
                stack.activate("recording")
                if poll_until(lambda: windows_with_role("recording-overlay"), 30):
                    break
            overlays = windows_with_role("recording-overlay")
            assert overlays, "no recording overlay after three activations"
            subprocess.run(["xdotool", "windowunmap", overlays[0]], check=True)

            print("== an activation of toggle-panel shows the panel")
            time.sleep(GRACE)
            stack.activate("toggle-panel")
            wait_for_log("[PortalShortcuts] Activated: toggle-panel")
            wait_until(panel_visible, 20, "the panel")

            print("== an unknown activation")
            stack.activate("no-such-shortcut")
            wait_for_log("[PortalShortcuts] Unknown shortcut: no-such-shortcut")

            print("== a saved panel hotkey reaches the back end as one bind")
            save_hotkey(page, "CmdOrCtrl+Alt+P")
            wait_for_log("[PortalShortcuts] Bound: id=toggle-panel trigger=CTRL+ALT+p")
            assert stack.binds()[1:] == [[["toggle-panel", "Toggle Clipboard Panel", "CTRL+ALT+p"],
                                          ["scroll-capture", "Scroll Capture", "ALT+s"]]], stack.binds()
            assert log_text().count("[PortalShortcuts] Rebinding shortcuts from settings change") == 1

            print("== a refused bind falls back to gsettings for it and the session keeps dispatching")
            stack.refuse_binds(1)
            save_hotkey(page, "Alt+K")
            wait_for_log("[PortalShortcuts] BindShortcuts response error: ")
            assert "— falling back to gsettings" in log_text()
            wait_until(lambda: gnome_toggle_binding() == "'<Alt>k'", 20, "the refused texts in gsettings")
            time.sleep(GRACE)
            toggles = log_text().count("[Tray] toggle_window: visible=")
            stack.activate("toggle-panel")
            wait_until(lambda: log_text().count("[Tray] toggle_window: visible=") == toggles + 1, 20,
                       "a toggle after the refusal")
            wait_until(lambda: not panel_visible(), 20, "the panel hidden again")

            print("== activations not of our session from our portal are ignored: a forged one, another client's")
            ours = stack.sessions()[0]
            activated = log_text().count("[PortalShortcuts] Activated: toggle-panel")
            subprocess.run(["gdbus", "emit", "--session", "--object-path", "/org/freedesktop/portal/desktop",
                            "--signal", "org.freedesktop.portal.GlobalShortcuts.Activated", f"objectpath '{ours}'",
                            "'toggle-panel'", "uint64 0", "@a{sv} {}"], check=True)
            stack.activate("toggle-panel", stack.other_client_session())
            # Signals reach the app in the order the bus got them: ours comes last.
            stack.activate("toggle-panel", ours)
            wait_until(lambda: log_text().count("[PortalShortcuts] Activated: toggle-panel") > activated, 20,
                       "the activation of our own session")
            time.sleep(GRACE)
            assert log_text().count("[PortalShortcuts] Activated: toggle-panel") == activated + 1, \
                "an activation from another bus name or of another session reached the panel"

            print("== the front end stops: GNOME key bindings with the texts bound last, then settings changes")
            stack.stop_front_end()
            wait_for_log("[PortalShortcuts] Activation stream ended (portal session died)")
            wait_for_log("[PortalShortcuts] Portal failed: Portal session ended — falling back to gsettings")
            wait_until(lambda: log_text().count("GNOME custom shortcuts via gsettings") >= 2, 20, "the fallback")
            assert gnome_toggle_binding() == "'<Alt>k'", gnome_toggle_binding()
            save_hotkey(page, "Super+J")
            wait_for_log("[PortalShortcuts] Updating gsettings shortcuts")
            wait_until(lambda: gnome_toggle_binding() == "'<Super>j'", 20, "the new texts in gsettings")
            assert TOGGLE_PATH in gnome_list()
            assert len(stack.binds()) == 3, stack.binds()
    finally:
        stack.close()
        end_running_instance()


def end_running_instance():
    """The driver does not always end the app with its session; a second start would only hand over to it."""
    bus_name = f"{IDENTIFIER}.SingleInstance"
    try:
        wait_until(lambda: not name_has_owner(bus_name), 10, "the application to end")
    except AssertionError:
        answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                 "/org/freedesktop/DBus", "--method",
                                 "org.freedesktop.DBus.GetConnectionUnixProcessID", bus_name],
                                capture_output=True, text=True, check=True).stdout
        os.kill(int(answer.strip("()\n, ").split()[-1]), signal.SIGTERM)
        wait_until(lambda: not name_has_owner(bus_name), 10, "the application to end after SIGTERM")


def without_back_end():
    start_fresh({"hotkey": "Shift+CmdOrCtrl+V", "screenshot_hotkey": "Shift+CmdOrCtrl+A", "recording_hotkey": "",
                 "scroll_capture_hotkey": ""})
    stack = PortalStack(with_backend=False)
    try:
        with app_session(APP):
            print("== a front end without a GlobalShortcuts back end: the initial texts go to gsettings")
            wait_for_log("[PortalShortcuts] Portal failed: ")
            wait_for_log("[PortalShortcuts] Registered 2 GNOME custom shortcuts via gsettings")
            assert "[PortalShortcuts] Session created" not in log_text()
            assert gnome_toggle_binding() == "'<Shift><Control>v'", gnome_toggle_binding()
            assert "larkspur-screenshot" in gnome_list(), gnome_list()
    finally:
        stack.close()
        end_running_instance()


def main():
    os.environ["XDG_SESSION_TYPE"] = "wayland"
    os.environ["GSETTINGS_BACKEND"] = "keyfile"
    try:
        with_back_end()
        without_back_end()
    except BaseException:
        print("---- the application's log\n" + log_text()[-6000:], file=sys.stderr)
        raise
    print("portal_shortcuts: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
