#!/usr/bin/env python3
"""The settings page of the real application on the test desktop, driven through WebDriver: a panel hotkey typed
into its field lands in settings.json and toggles the panel; launch at login adds and removes an autostart entry
that passes desktop-file-validate; Export writes the file the page shows and importing a fixture file adds its
clips; choosing German reloads the page in German and the tray menu follows."""
import glob
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from app_log import log_text  # noqa: E402
from bridge_webdriver import app_session, data_dir, poll_until, wait_until  # noqa: E402
from checklist import Checklist  # noqa: E402
from screen import activate, visible_windows, wait_for_window  # noqa: E402
from status_notifier_watcher import FakeWatcher  # noqa: E402

APP, FIXTURE = sys.argv[1], sys.argv[2]
SOURCE_DIR = os.environ["LK_SOURCE_DIR"]
DATA = data_dir(SOURCE_DIR)
AUTOSTART = os.path.join(os.environ["XDG_CONFIG_HOME"], "autostart")
DOWNLOADS = os.path.join(os.environ["HOME"], "Downloads")
SETTINGS_URL = "app://localhost/settings.html"
SETTINGS_TITLE = "^Larkspurnote Settings$"
GERMAN = json.load(open(os.path.join(SOURCE_DIR, "frontend", "public", "locales", "de-DE.json")))
# The panel ignores a toggle within this time of the previous one.
GRACE = 0.5

checks = Checklist()


def stored(key):
    """One value of settings.json as jq reads it."""
    found = subprocess.run(["jq", "-c", f".{key}", os.path.join(DATA, "settings.json")], capture_output=True,
                           text=True)
    return json.loads(found.stdout) if found.returncode == 0 and found.stdout.strip() else None


def sql(query):
    return subprocess.run(["sqlite3", os.path.join(DATA, "larkspurnote.db"), query], capture_output=True, text=True,
                          check=True).stdout.strip()


def panel_shown():
    return bool(visible_windows("^Larkspurnote$"))


class Page:
    def __init__(self, session):
        self.session = session
        self.loads = 0  # load sequences finished so far

    def open_settings(self):
        self.session.switch_to_page(SETTINGS_URL)
        activate(wait_for_window(SETTINGS_TITLE, "the settings window on screen"))
        self.wait_loaded()

    def wait_loaded(self):
        wait_until(lambda: self.run("return document.readyState === 'complete' && "
                                    "!!document.getElementById('hotkey-panel')"), 30, "the settings page")
        # The handlers are attached once the load sequence logged its last step.
        wait_until(lambda: log_text(DATA).count("init complete") > self.loads, 30, "the load sequence")
        self.loads = log_text(DATA).count("init complete")

    def run(self, script, *args):
        return self.session.execute(script, *args)

    def text(self, css):
        return self.run("return document.querySelector(arguments[0])?.textContent ?? null;", css)


def check_panel_hotkey(page):
    page.session.click("#tab-shortcuts")
    page.session.click("#hotkey-panel")
    subprocess.run(["xdotool", "key", "ctrl+alt+k"], check=True)
    wait_until(lambda: stored("hotkey") == "CmdOrCtrl+Alt+K", 20, "the typed hotkey in settings.json")
    checks.expect("the typed hotkey shows in its field", page.text("#hotkey-panel") == "Ctrl + Alt + K",
                  page.text("#hotkey-panel"))
    models = page.run("const s = document.getElementById('translateModel'); return [s.options.length, s.value];")
    checks.expect("the model list and the stored model are loaded", models == [14, "gpt-5.4-mini"], models)
    checks.expect("the save carries the translation keys",
                  stored("translate_model") == "gpt-5.4-mini" and stored("translate_silent_hotkey") == "",
                  [stored("translate_model"), stored("translate_silent_hotkey")])
    time.sleep(GRACE)  # the toggle grace period of the panel, a fixed time
    shown = panel_shown()
    subprocess.run(["xdotool", "key", "ctrl+alt+k"], check=True)
    checks.expect("the new hotkey toggles the panel", poll_until(lambda: panel_shown() != shown, 20),
                  f"the panel stayed {'shown' if shown else 'hidden'}")


def check_launch_at_login(page):
    page.session.click("#tab-general")
    page.session.click("#launchAtLogin")
    entries = wait_until(lambda: glob.glob(os.path.join(AUTOSTART, "*.desktop")), 20, "an autostart entry")
    checks.expect("one autostart entry", len(entries) == 1, entries)
    validated = subprocess.run(["desktop-file-validate", entries[0]], capture_output=True, text=True)
    checks.expect("the autostart entry passes desktop-file-validate",
                  validated.returncode == 0 and not validated.stdout, validated.stdout + validated.stderr)
    page.session.click("#launchAtLogin")
    removed = poll_until(lambda: not glob.glob(os.path.join(AUTOSTART, "*.desktop")), 20)
    checks.expect("switching it off removes the entry", removed, glob.glob(os.path.join(AUTOSTART, "*.desktop")))


def check_export_and_import(page):
    page.session.click("#tab-data")
    page.session.click("#exportButton")
    path = wait_until(lambda: page.text("#dataResult .path-link"), 30, "the exported path")
    exported = json.load(open(path)) if os.path.isfile(path) else None
    checks.expect("Export writes the file it shows in the download folder",
                  os.path.dirname(path) == DOWNLOADS and isinstance(exported, list), path)

    before = int(sql("SELECT count(*) FROM clips"))
    chooser = page.session.element("#importFile")
    page.session.call("POST", f"/element/{chooser}/value", {"text": FIXTURE})
    wait_until(lambda: (page.text("#dataResult") or "").startswith("Imported"), 30, "the import result")
    checks.expect("the import result line", page.text("#dataResult") == "Imported 2 clips", page.text("#dataResult"))
    texts = sql("SELECT text_content FROM clips WHERE source_app = 'Settings fixture' ORDER BY text_content")
    checks.expect("the fixture's clips are in the database",
                  texts.splitlines() == ["First imported clip", "Second imported clip"]
                  and int(sql("SELECT count(*) FROM clips")) == before + 2, texts)


def check_german(page, tray):
    page.run("window.__sameDocument = true;")
    page.run("""const list = document.getElementById('languageSelect');
                list.value = 'de-DE';
                list.dispatchEvent(new Event('change', {bubbles: true}));""")
    wait_until(lambda: page.run("return window.__sameDocument !== true && document.documentElement.lang === 'de-DE';"),
               30, "the page to reload in German")
    page.wait_loaded()
    german_nav = GERMAN["settingsWindow"]["nav"]["general"]
    checks.expect("the page reloads in German", page.text("#tab-general") == german_nav, page.text("#tab-general"))
    checks.expect("settings.json holds de-DE", stored("language") == "de-DE", stored("language"))
    wanted = [GERMAN["tray"][key] for key in ("showHide", "userGuide", "settings", "quit")]
    labels = lambda: [entry.label for entry in tray.menu() if not entry.separator]  # noqa: E731
    got = wait_until(lambda: labels()[1:] == wanted and labels(), 20, "the German tray menu")
    checks.expect("the tray menu follows in German", got[1:] == wanted, got)


def main():
    os.makedirs(DATA, mode=0o700, exist_ok=True)
    os.makedirs(DOWNLOADS, exist_ok=True)
    with open(os.path.join(os.environ["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w") as out:
        out.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    with open(os.path.join(DATA, "settings.json"), "w") as out:
        json.dump({"hotkey": "Shift+CmdOrCtrl+V", "max_clips": 500, "tray_only": False, "language": "en-US",
                   "translate_model": "gpt-5.4-mini"}, out)
    watcher = FakeWatcher()
    with app_session(APP) as session:
        tray = watcher.wait_for_item(1)
        page = Page(session)
        page.open_settings()
        check_panel_hotkey(page)
        activate(wait_for_window(SETTINGS_TITLE, "the settings window on screen"))
        check_launch_at_login(page)
        check_export_and_import(page)
        check_german(page, tray)
    return checks.verdict("settings_page")


if __name__ == "__main__":
    sys.exit(main())
