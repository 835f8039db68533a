#!/usr/bin/env python3
"""The silent translation hotkey in the real application on the test desktop, at the fake vendor service. Signed
in, a press shows the heads-up display at (750, 108), 420 x 64, kept above; as nothing is ever selected here it
says so and is gone again after about 2 s. A click on it while shown reaches the window below and leaves the
focus where it was. Signed out, a press shows the sign-in notice instead."""
import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from account_login import Login  # noqa: E402
from app_log import log_text  # noqa: E402
from bridge_webdriver import PATIENCE, app_session, data_dir, wait_until  # noqa: E402
from fake_service import fake_service  # noqa: E402
from output_lines import OutputLines  # noqa: E402
from screen import activate, geometry, is_viewable, wait_for_window, windows_with_role  # noqa: E402

APP, FAKE_SERVICE, PLAIN_WINDOW = sys.argv[1], sys.argv[2], sys.argv[3]
DATA = data_dir(os.environ["LK_SOURCE_DIR"])
HOTKEY, KEYS = "CmdOrCtrl+Alt+Y", "ctrl+alt+y"
LOGIN = Login("hud-session-4711", "m-1", "ada@example.org", "Ada")
HUD_PAGE = "app://localhost/translate-hud.html"


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True,
                          timeout=PATIENCE).stdout.strip()


def hud_message(page):
    """The text the display's page shows, empty while it shows none."""
    page.switch_to_page(HUD_PAGE)
    return page.execute("const pill = document.getElementById('pill');"
                        "return pill.hidden ? '' : document.getElementById('message').textContent;")


def watch_messages(page):
    """Has the display's page write down every message it shows: a state shows for 2 s only, which a loaded machine
    can spend between two looks at the page."""
    page.switch_to_page(HUD_PAGE)
    page.execute("window.__shown = [];"
                 "const pill = document.getElementById('pill');"
                 "new MutationObserver(() => {"
                 "  const text = document.getElementById('message').textContent;"
                 "  if (!pill.hidden && text) window.__shown.push(text);"
                 "}).observe(pill, {attributes: true, childList: true, subtree: true, characterData: true});"
                 "return true;")


def shown_messages(page):
    page.switch_to_page(HUD_PAGE)
    return page.execute("return window.__shown;")


def press_and_see(page, message):
    """Presses the hotkey, waits for the display to show `message`; answers the display's window id and when the
    key was pressed."""
    watch_messages(page)
    pressed_at = time.monotonic()
    subprocess.run(["xdotool", "key", KEYS], check=True, timeout=PATIENCE)
    hud = wait_until(lambda: windows_with_role("translate-hud"), PATIENCE, "the display on screen")[0]
    wait_until(lambda: message in shown_messages(page), PATIENCE, f"the display saying {message!r}")
    return hud, pressed_at


def main():
    os.makedirs(DATA, exist_ok=True)
    with open(os.path.join(DATA, "settings.json"), "w") as f:
        json.dump({"hotkey": "Shift+CmdOrCtrl+V", "max_clips": 500, "tray_only": True,
                   "translate_silent_hotkey": HOTKEY}, f)
    LOGIN.save(DATA)
    # Under the display's place, so a click on the display lands on it when it passes through.
    below = subprocess.Popen([PLAIN_WINDOW, "below-app", "#3060c0", "800", "300", "560", "20"],
                             stdout=subprocess.PIPE, text=True)
    try:
        assert below.stdout.readline().strip() == "ready", "the window below did not come up"
        clicks = OutputLines(below)
        with fake_service(FAKE_SERVICE, LOGIN.service_arguments()) as service:
            os.environ["LK_TEST_SERVICE_ORIGIN"] = service.origin
            with app_session(APP) as page:
                signed_in_and_out(page, service, clicks)
    finally:
        below.terminate()
        below.wait(timeout=PATIENCE)
    print("translate_silent_hud: ok")
    return 0


def signed_in_and_out(page, service, clicks):
    """Signed in, then signed out, a press each; `clicks` is what the window below reported."""
    wait_until(lambda: page.invoke("plugin:global-shortcut|is_registered", {"shortcut": HOTKEY}) ==
               ("ok", True), PATIENCE, "the silent hotkey")
    # Every window of the application is looked up once now: the driver visits each window when it first looks
    # for one, which must not happen while a click is on its way.
    page.windows(HUD_PAGE)
    below_window = wait_for_window("^below-app$")
    activate(below_window)

    print("== signed in: nothing selected, shown near the top, kept above, then gone after about 2 s")
    hud, pressed_at = press_and_see(page, "No text selected")
    assert geometry(hud) == (750, 108, 420, 64), geometry(hud)
    state = subprocess.run(["xprop", "-id", hud, "_NET_WM_STATE"], capture_output=True, text=True,
                           timeout=PATIENCE).stdout
    assert "_NET_WM_STATE_ABOVE" in state, state

    print("== a click on the display reaches the window below, the focus stays there")
    assert is_viewable(hud), "the display went before the click"
    subprocess.run(["xdotool", "mousemove", "--sync", "960", "140", "click", "1"], check=True, timeout=PATIENCE)
    wait_until(lambda: "click 960 140" in clicks.lines, PATIENCE, "the click below")
    assert int(active_window()) == int(below_window), "the display took the focus"

    wait_until(lambda: not is_viewable(hud), PATIENCE, "the display gone")
    # Shown after the press, the state stays its 2 s.
    assert time.monotonic() - pressed_at >= 2, "gone before its time"
    assert hud_message(page) == "", "the page kept its message after the clear"
    assert "[Translate] Silent translate: no selected text found" in log_text(DATA)

    print("== signed out: the sign-in notice, and no request")
    page.switch_to_page("app://localhost/index.html")
    assert page.invoke("auth_logout", {}) == ("ok", None)
    hud, _ = press_and_see(page, "Sign in to translate")
    wait_until(lambda: not is_viewable(hud), PATIENCE, "the display gone again")
    assert "Silent translate: skipped \u2014 not logged in" in log_text(DATA)
    asked = [request["target"] for request in service.requests() if "translate" in request["target"]]
    assert asked == [], asked


if __name__ == "__main__":
    sys.exit(main())
