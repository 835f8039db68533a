#!/usr/bin/env python3
"""The pages of the real application in the language of settings.json, from their first paint, on a fresh start:
five times over, each start with a new home (so empty web storage) and settings.json naming LOCALE, the settings
window, the user guide and a clip's preview are watched from the moment WebDriver can reach them; whenever a page
shows anything, it must already be in LOCALE (its root's lang and one of its texts), and the theme sheet keeps a
page whose texts are still coming hidden. For a right-to-left locale (ar-EG) the first start also checks the
layout: the panel lays its cards out from the right (the newest card right of the second), clip text that reads
left to right keeps that direction, and the key caps of the Shortcuts tab read "Ctrl+Shift+V" left to right. Every
first start also points at the newest card: its delete button shows and leaves the age text uncovered.

Usage: page_language.py APP LOCALE"""
import contextlib
import json
import os
import sqlite3
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from app_instance import quit_through_tray  # noqa: E402
from bridge_webdriver import Clipboard, app_session, data_dir, wait_until  # noqa: E402
from status_notifier_watcher import FakeWatcher  # noqa: E402

APP, LOCALE = sys.argv[1], sys.argv[2]
SOURCE = Path(os.environ["LK_SOURCE_DIR"])
STARTS = 5
TEXTS = json.loads((SOURCE / "frontend" / "public" / "locales" / f"{LOCALE}.json").read_text())
ENGLISH = json.loads((SOURCE / "frontend" / "public" / "locales" / "en-US.json").read_text())
RIGHT_TO_LEFT = LOCALE in ("ar-EG", "he-IL")
SQL_CLIP = "SELECT name FROM users WHERE active = 1 ORDER BY name;"

# Each page: its address, and an element whose text must be the locale's text under a key.
PAGES = {
    "settings": ("app://localhost/settings.html", "#tab-general", ("settingsWindow", "nav", "general")),
    "user guide": ("app://localhost/user-guide.html", "#getting-started h2", ("userGuide", "gettingStarted", "heading")),
    "preview": ("app://localhost/preview.html", "#copyBtn", ("common", "copy")),
}

OBSERVE = """
const root = document.documentElement;
const body = document.body;
return {
  pending: root.hasAttribute('data-texts-pending'),
  shown: !!body && getComputedStyle(body).visibility !== 'hidden',
  lang: root.lang,
  text: document.querySelector(arguments[0])?.textContent ?? null,
};
"""
# Whether the theme sheet hides a page while its texts are pending, tried on the loaded page.
HIDES_WHILE_PENDING = """
const root = document.documentElement;
root.setAttribute('data-texts-pending', '');
const hidden = getComputedStyle(document.body).visibility === 'hidden';
root.removeAttribute('data-texts-pending');
return hidden;
"""
# Where a string's first and last characters are drawn, left to right.
CHARACTER_EDGES = """
const node = document.querySelector(arguments[0]).firstChild;
const rect = (from) => { const range = document.createRange(); range.setStart(node, from);
  range.setEnd(node, from + 1); return range.getBoundingClientRect().left; };
return {text: node.textContent, first: rect(0), last: rect(node.textContent.length - 1)};
"""


def text_of(tree, path):
    for key in path:
        tree = tree[key]
    return tree


class Start:
    """One start of the application with a fresh home."""

    def __init__(self, number, session, failures):
        self.number = number
        self.session = session
        self.failures = failures
        self.panel = session.call("GET", "/window")

    def expect(self, name, ok, got=None):
        label = f"start {self.number}: {name}"
        print(f"{'ok  ' if ok else 'FAIL'} {label}" + ("" if ok else f": {got!r}"))
        if not ok:
            self.failures.append(label)

    def watch(self, name):
        """Observes the page from the moment it is reachable until it shows itself; checks every shown state."""
        url, selector, key = PAGES[name]
        wanted = text_of(TEXTS, key)
        handle = self.session.switch_to_page(url)
        observations = []
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                seen = self.session.execute(OBSERVE, selector)
            except RuntimeError:  # the document may still be on its way in
                continue
            observations.append(seen)
            if seen["shown"] and seen["text"] is not None:
                break
        shown = [seen for seen in observations if seen["shown"]]
        self.expect(f"the {name} shows itself", bool(shown), observations[-3:])
        wrong = [seen for seen in shown if seen["lang"] != LOCALE or seen["text"] != wanted]
        self.expect(f"the {name} never shows another language than {LOCALE}", shown and not wrong, wrong[:3])
        leaking = [seen for seen in observations if seen["pending"] and seen["shown"]]
        self.expect(f"the {name} is hidden while its texts are pending", not leaking, leaking[:3])
        self.expect(f"the theme sheet hides the {name} while its texts are pending",
                    self.session.execute(HIDES_WHILE_PENDING) is True)
        return handle

    def copy_clip(self, clipboard, text):
        database = data_dir(SOURCE) / "larkspurnote.db"

        def newest():
            try:
                with contextlib.closing(sqlite3.connect(f"file:{database}?mode=ro", uri=True, timeout=10)) as db:
                    row = db.execute("SELECT id, text_content FROM clips ORDER BY id DESC LIMIT 1").fetchone()
            except sqlite3.Error:
                return None
            return row[0] if row and row[1] == text else None
        clipboard.copy("UTF8_STRING", text.encode())
        return wait_until(newest, 20, f"the clip {text!r} in the history")

    def open_preview(self, clip):
        self.session.call("POST", "/window", {"handle": self.panel})
        answer = self.session.invoke("open_preview_window", {"id": clip})
        if answer[0] != "ok":
            raise RuntimeError(f"open_preview_window answered {answer}")
        self.watch("preview")

    def check_panel_layout(self):
        self.session.call("POST", "/window", {"handle": self.panel})
        wait_until(lambda: self.session.execute("return document.querySelectorAll('.clip-card').length;") >= 2, 20,
                   "two cards in the panel")
        cards = self.session.execute("""
            const [newest, second] = document.querySelectorAll('.clip-card');
            const box = (card) => { const r = card.getBoundingClientRect(); return {left: r.left, right: r.right}; };
            const sql = [...document.querySelectorAll('.clip-text')].find((p) => p.textContent === arguments[0]);
            return {dir: document.documentElement.dir, newest: box(newest), second: box(second),
                    sqlDirection: sql ? getComputedStyle(sql).direction : null};""", SQL_CLIP)
        self.expect("the panel runs right to left", cards["dir"] == "rtl", cards)
        self.expect("the newest card is right of the second", cards["newest"]["left"] > cards["second"]["right"], cards)
        self.expect("a clip text that reads left to right keeps its direction", cards["sqlDirection"] == "ltr", cards)

    def check_delete_button(self):
        """Points at the newest card, as the user does before deleting it."""
        self.session.call("POST", "/window", {"handle": self.panel})
        wait_until(lambda: self.session.execute("return document.querySelectorAll('.clip-card').length;") >= 1, 20,
                   "a card in the panel")
        card = self.session.element(".clip-card")
        self.session.call("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse",
                                                            "parameters": {"pointerType": "mouse"}, "actions": [
            {"type": "pointerMove", "origin": {"element-6066-11e4-a52e-4f735466cecf": card}, "x": 0, "y": 0}]}]})
        boxes = wait_until(lambda: self.session.execute("""
            const card = document.querySelector('.clip-card');
            const button = card.querySelector('.delete-button');
            if (getComputedStyle(button).opacity !== '1') return null;
            const box = (element) => { const r = element.getBoundingClientRect();
              return {left: r.left, right: r.right, top: r.top, bottom: r.bottom}; };
            return {button: box(button), age: box(card.querySelector('.age'))};"""), 20, "the delete button to show")
        self.session.call("DELETE", "/actions")
        button, age = boxes["button"], boxes["age"]
        apart = (button["right"] <= age["left"] or age["right"] <= button["left"] or button["bottom"] <= age["top"]
                 or age["bottom"] <= button["top"])
        self.expect("the delete button of a pointed card leaves its age text uncovered", apart, boxes)

    def check_key_caps(self, settings):
        self.session.call("POST", "/window", {"handle": settings})
        self.session.click("#tab-shortcuts")
        edges = self.session.execute(CHARACTER_EDGES, "[data-shortcut='Shift+CmdOrCtrl+V']")
        self.expect("the panel's key caps read Ctrl+Shift+V left to right",
                    edges["text"] == "Ctrl+Shift+V" and edges["first"] < edges["last"], edges)


def one_start(number, watcher, failures):
    home = Path(tempfile.mkdtemp(prefix=f"lk-language-{number}-", dir=os.environ["HOME"]))
    for name, path in {"HOME": home, "XDG_CONFIG_HOME": home / ".config", "XDG_DATA_HOME": home / ".local/share",
                       "XDG_CACHE_HOME": home / ".cache", "XDG_STATE_HOME": home / ".local/state"}.items():
        path.mkdir(parents=True, exist_ok=True)
        os.environ[name] = str(path)
    data = data_dir(SOURCE)
    data.mkdir(parents=True, mode=0o700)
    (data / "settings.json").write_text(json.dumps(
        {"hotkey": "Shift+CmdOrCtrl+V", "max_clips": 500, "tray_only": False, "show_on_copy": True,
         "language": LOCALE}))
    clipboard = Clipboard()
    try:
        with app_session(APP) as session:
            tray = watcher.wait_for_item(number)
            start = Start(number, session, failures)
            settings = start.watch("settings")
            session.call("POST", "/window", {"handle": settings})
            if session.invoke("open_user_guide_window", {})[0] != "ok":
                raise RuntimeError("the user guide did not open")
            start.watch("user guide")
            clip = start.copy_clip(clipboard, SQL_CLIP)
            if number == 1:
                start.check_delete_button()
            if RIGHT_TO_LEFT and number == 1:
                start.copy_clip(clipboard, "The newest clip")
                start.check_panel_layout()
                start.check_key_caps(settings)
            start.open_preview(clip)
            # A start while this one is still going would only hand its arguments over to it.
            quit_through_tray(tray)
    finally:
        clipboard.close()


def main():
    for path in PAGES.values():
        wanted, english = text_of(TEXTS, path[2]), text_of(ENGLISH, path[2])
        if wanted == english:
            raise RuntimeError(f"{LOCALE} and en-US share the text {wanted!r}; choose another one to tell them apart")
    failures = []
    watcher = FakeWatcher()
    for number in range(1, STARTS + 1):
        one_start(number, watcher, failures)
    if failures:
        print("page_language: FAILED\n" + "\n".join(failures), file=sys.stderr)
        return 1
    print(f"page_language {LOCALE}: ok, {STARTS} starts")
    return 0


if __name__ == "__main__":
    sys.exit(main())
