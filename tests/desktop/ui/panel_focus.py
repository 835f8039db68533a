#!/usr/bin/env python3
"""The panel in the real application under openbox: where a show puts it and that it takes the focus, hide-on-blur
with the application's own windows that keep it open, and the clip context menu driven from the keyboard.
Usage: panel_focus.py APP CLIPBOARD_OWNER"""
import json
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, app_session, wait_until  # noqa: E402
from screen import activate_titled, visible_windows  # noqa: E402

APP, OWNER = sys.argv[1], sys.argv[2]
IDENTIFIER = json.load(open(os.path.join(os.environ["LK_SOURCE_DIR"], "config/app.json")))["identifier"]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], IDENTIFIER)
OTHER_TITLE = "Some Other Application"
# Blurs and toggles this soon after a show are ignored by the panel.
GRACE_SECONDS = 0.35
# Longer than the panel's own 100 ms settle time before a blur hides it.
BLUR_SETTLE_SECONDS = 1.0


def write_settings():
    os.makedirs(DATA, mode=0o700, exist_ok=True)
    with open(os.path.join(DATA, "settings.json"), "w") as out:
        json.dump({"hotkey": "CmdOrCtrl+Shift+V", "max_clips": 500, "tray_only": True, "show_on_copy": True}, out)


def x(*args):
    return subprocess.run(list(args), capture_output=True, text=True).stdout.strip()


def panel_window():
    found = visible_windows("^Larkspurnote$")
    return found[0] if len(found) == 1 else None


def focused_window():
    return x("xdotool", "getwindowfocus")


def geometry(window):
    info = x("xwininfo", "-id", window)
    values = {key: int(value) for key, value in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
    return values["Width"], values["Height"], values["Absolute upper-left X"], values["Absolute upper-left Y"]


def mapped_popups():
    """Override-redirect windows on screen (the toolkit keeps some of its own besides an open menu)."""
    popups = []
    for line in x("xwininfo", "-root", "-children").splitlines():
        match = re.match(r"\s+(0x[0-9a-f]+)", line)
        if not match:
            continue
        attributes = x("xwininfo", "-id", match.group(1))
        if "Map State: IsViewable" in attributes and "Override Redirect State: yes" in attributes:
            popups.append(match.group(1))
    return popups


class Page:
    def __init__(self, session):
        self.session = session
        answer = session.execute_async("""
            const done = arguments[arguments.length - 1];
            window.lkEvents = [];
            const names = ['window-will-show', 'window-will-hide', 'context-menu-action'];
            Promise.all(names.map((name) => window.fw.listen(name, (event) =>
                window.lkEvents.push([name, event.payload]))))
              .then(() => done('ok'), (error) => done('error: ' + error));""")
        assert answer == "ok", answer

    def events(self, name):
        return [payload for event, payload in self.session.execute("return window.lkEvents;") if event == name]

    def invoke(self, command, args=None):
        return self.session.execute_async("""
            const done = arguments[arguments.length - 1];
            window.fw.invoke(arguments[0], arguments[1]).then((value) => done({ok: value}),
                                                              (error) => done({err: String(error)}));""",
                                          command, args or {})

    def start_invoke(self, command, args):
        """Starts a command whose answer comes later; answer() reads it."""
        self.session.execute("""
            window.lkAnswer = undefined;
            window.fw.invoke(arguments[0], arguments[1]).then((value) => { window.lkAnswer = {ok: value}; },
                                                              (error) => { window.lkAnswer = {err: String(error)}; });""",
                             command, args)

    def answer(self):
        return self.session.execute("return window.lkAnswer === undefined ? null : window.lkAnswer;")


def show_by_copy(page, text):
    """The store shows the panel for every new clip while show_on_copy is on."""
    shows = len(page.events("window-will-show"))
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), check=True)
    wait_until(lambda: len(page.events("window-will-show")) > shows, 20, "window-will-show")
    shown_at = time.monotonic()
    window = wait_until(panel_window, 10, "the panel on screen")
    wait_until(lambda: focused_window() == window, 10, "the panel to take the focus")
    return window, shown_at


def past_grace(shown_at):
    time.sleep(max(0.0, shown_at + GRACE_SECONDS + 0.1 - time.monotonic()))


def context_menu(page, keys):
    """Opens the clip context menu, presses the keys once it is up, and answers (command answer, chosen ids)."""
    chosen = len(page.events("context-menu-action"))
    before = set(mapped_popups())
    page.start_invoke("show_clip_context_menu", {"clipId": 1, "isPinned": False, "x": 40.0, "y": 40.0})
    menu = wait_until(lambda: set(mapped_popups()) - before, 10, "the menu on screen")
    subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True)
    answer = wait_until(page.answer, 10, "the command's answer")
    wait_until(lambda: not menu & set(mapped_popups()), 10, "the menu to close")
    return answer, page.events("context-menu-action")[chosen:]


def main():
    write_settings()
    other = subprocess.Popen([OWNER, "--title", OTHER_TITLE], stdout=subprocess.PIPE, text=True)
    try:
        assert other.stdout.readline().strip() == "ready"
        with app_session(APP) as session:
            page = Page(session)
            assert page.invoke("do_hide_window") == {"ok": None}
            wait_until(lambda: panel_window() is None, 10, "the panel to hide")
            activate_titled("^" + re.escape(OTHER_TITLE) + "$")

            print("== a show places the strip along the bottom, focused, above the others, off the taskbar")
            panel, shown_at = show_by_copy(page, "first clip")
            assert geometry(panel) == (1912, 260, 4, 816), geometry(panel)
            state = x("xprop", "-id", panel, "_NET_WM_STATE")
            assert "_NET_WM_STATE_ABOVE" in state and "_NET_WM_STATE_SKIP_TASKBAR" in state, state

            print("== the context menu answers null after the chosen item's id went out")
            past_grace(shown_at)
            answer, chosen = context_menu(page, ["Down", "Down", "Return"])
            assert answer == {"ok": None}, answer
            assert chosen == ["paste_plain"], chosen
            print("== Escape closes it with no choice")
            answer, chosen = context_menu(page, ["Escape"])
            assert answer == {"ok": None}, answer
            assert chosen == [], chosen
            assert page.events("window-will-hide") == [], "the menu hid the panel"

            print("== focus moving to the user guide keeps the panel")
            assert page.invoke("open_user_guide_window") == {"ok": None}
            guide = wait_until(lambda: visible_windows("User Guide"), 20, "the user guide")[0]
            wait_until(lambda: focused_window() == guide, 10, "the user guide to take the focus")
            time.sleep(BLUR_SETTLE_SECONDS)
            assert page.events("window-will-hide") == [], "focusing the user guide hid the panel"

            print("== focus moving to another application hides it")
            _, shown_at = show_by_copy(page, "second clip")
            past_grace(shown_at)
            activate_titled("^" + re.escape(OTHER_TITLE) + "$")
            wait_until(lambda: page.events("window-will-hide"), 10, "window-will-hide")
    finally:
        other.terminate()
        other.wait(timeout=PATIENCE)
    print("panel focus ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
