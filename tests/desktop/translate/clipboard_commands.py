#!/usr/bin/env python3
"""The popup's clipboard commands in the real application on the test desktop, with the real xclip and xdotool.
translate_copy twice: the text is on the clipboard, the history holds it once (source "Translation", the content
hash of "text:" + text, used twice) and the pages heard of it once. translate_replace with an entry of another
application as the remembered window: the translation is typed into the entry, the user's earlier clipboard text
is back afterwards, and neither write of the swap enters the history, while the user's next copy does."""
import hashlib
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from app_log import log_text  # noqa: E402
from bridge_webdriver import PATIENCE, Clipboard, app_session, data_dir, wait_until  # noqa: E402
from output_lines import OutputLines  # noqa: E402
from screen import activate, wait_for_window, windows_with_role  # noqa: E402

APP, ENTRY_WINDOW = sys.argv[1], sys.argv[2]
DATA = data_dir(os.environ["LK_SOURCE_DIR"])
HOTKEY, KEYS = "CmdOrCtrl+Alt+T", "ctrl+alt+t"
COPIED, REPLACEMENT = "Hallo Welt \u00fcber alles", "Bonjour tout le monde"


def clips(text):
    """(source_app, content_hash, use_count) of every clip holding exactly this text."""
    literal = "'" + text.replace("'", "''") + "'"
    query = f"SELECT source_app, content_hash, use_count FROM clips WHERE text_content = {literal};"
    done = subprocess.run(["sqlite3", "-json", os.path.join(DATA, "larkspurnote.db"), query], capture_output=True,
                          text=True, timeout=PATIENCE)
    rows = json.loads(done.stdout) if done.stdout.strip() else []
    return [(row["source_app"], row["content_hash"], row["use_count"]) for row in rows]


def text_hash(text):
    return hashlib.sha256(("text:" + text).encode()).hexdigest()


def main():
    os.makedirs(DATA, exist_ok=True)
    with open(os.path.join(DATA, "settings.json"), "w") as f:
        json.dump({"hotkey": "Shift+CmdOrCtrl+V", "max_clips": 500, "tray_only": True,
                   "translate_selection_hotkey": HOTKEY}, f)
    clipboard = Clipboard()
    entry = subprocess.Popen([ENTRY_WINDOW, "entry-app", "200", "600"], stdout=subprocess.PIPE, text=True)
    try:
        assert entry.stdout.readline().strip() == "ready", "the entry window did not come up"
        entry_lines = OutputLines(entry)
        with app_session(APP) as page:
            wait_until(lambda: page.invoke("plugin:global-shortcut|is_registered", {"shortcut": HOTKEY}) ==
                       ("ok", True), PATIENCE, "the selection hotkey")
            page.execute_async("const done = arguments[arguments.length - 1];"
                               "window.__changed = [];"
                               "window.fw.listen('clipboard-changed', (e) => window.__changed.push(e.payload))"
                               ".then(() => done(true));")

            print("== translate_copy twice: on the clipboard, one clip used twice, one announcement")
            assert page.invoke("translate_copy", {"text": COPIED}) == ("ok", None)
            assert page.invoke("translate_copy", {"text": COPIED}) == ("ok", None)
            assert Clipboard.text() == COPIED, Clipboard.text()
            wait_until(lambda: clips(COPIED) == [("Translation", text_hash(COPIED), 2)], PATIENCE,
                       f"one clip used twice, found {clips(COPIED)}")
            announced = page.execute("return window.__changed.filter(c => c.text_content === arguments[0]).length;",
                                     COPIED)
            assert announced == 1, announced

            print("== translate_replace: typed into the remembered entry, the earlier text back")
            clipboard.copy("UTF8_STRING", b"earlier text")
            wait_until(lambda: clips("earlier text"), PATIENCE, "the user's copy in the history")
            earlier_uses = clips("earlier text")[0][2]
            activate(wait_for_window("^entry-app$"))
            # The selection hotkey remembers the active window, then shows the popup.
            subprocess.run(["xdotool", "key", KEYS], check=True, timeout=PATIENCE)
            wait_until(lambda: windows_with_role("translate-popup"), PATIENCE, "the popup")
            assert page.invoke("translate_replace", {"text": REPLACEMENT}) == ("ok", None)
            wait_until(lambda: f"text {REPLACEMENT}" in entry_lines.lines, PATIENCE,
                       "the translation typed into the entry")
            assert Clipboard.text() == "earlier text", Clipboard.text()

            # The user's next copy is stored: nothing of the swap is left to swallow it, and by then the watcher
            # has seen the swap's writes.
            clipboard.copy("UTF8_STRING", b"next copy")
            wait_until(lambda: clips("next copy"), PATIENCE, "the next copy in the history")
            assert clips(REPLACEMENT) == [], clips(REPLACEMENT)
            assert clips("earlier text")[0][2] == earlier_uses, clips("earlier text")
            assert "[Translate] Replace:" not in log_text(DATA), "a step of the swap failed"
    finally:
        clipboard.close()
        entry.terminate()
        entry.wait(timeout=PATIENCE)
    print("translate_clipboard_commands: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
