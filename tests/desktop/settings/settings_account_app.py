#!/usr/bin/env python3
"""The settings page's Account & Sync and About tabs in the real application on the test desktop, while the account,
sync, diagnostics and update commands are not built: the page loads and stays usable, every card shows its
failure, the Translation tab stays locked, no page error becomes a crash report, and the User Guide link opens the
user-guide window.

Usage: settings_account_app.py APP"""
import glob
import json
import os
import sys

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import app_session, poll_until, wait_until  # noqa: E402
from screen import activate, wait_for_window  # noqa: E402

APP = sys.argv[1]
SOURCE_DIR = os.environ["LK_SOURCE_DIR"]
IDENTIFIER = json.load(open(os.path.join(SOURCE_DIR, "config", "app.json")))["identifier"]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], IDENTIFIER)
SETTINGS_URL = "app://localhost/settings.html"

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail!r}"))
    if not ok:
        failures.append(name)


def log_text():
    return "".join(open(path, errors="replace").read()
                   for path in sorted(glob.glob(os.path.join(DATA, "logs", "larkspurnote.log.*"))))


class Page:
    def __init__(self, session):
        self.session = session

    def run(self, script, *args):
        return self.session.execute(script, *args)

    def text(self, element_id):
        return self.run("return document.getElementById(arguments[0]).textContent.trim();", element_id)

    def hidden(self, element_id):
        return self.run("return document.getElementById(arguments[0]).hidden;", element_id)

    def open(self):
        self.session.switch_to_page(SETTINGS_URL)
        activate(wait_for_window("^Larkspurnote Settings$", "the settings window on screen"))
        # The tabs are set up after the load sequence; the account poll has then failed at least once.
        wait_until(lambda: log_text().count("init complete") > 0, 30, "the load sequence")
        wait_until(lambda: self.run("return document.getElementById('appVersion').textContent;") != "Larkspurnote",
                   30, "the version label")


def check_account_tab(page):
    page.session.click("#tab-account")
    check("the sign-in options show", not page.hidden("loginOptions") and page.hidden("userRow"))
    check("the Translation tab is locked",
          page.run("const a = document.getElementById('translationArea');"
                   "return a.classList.contains('locked') && a.hasAttribute('inert');")
          and not page.hidden("translationLoginBanner"))
    page.session.click("#loginOptions [data-provider='google']")
    wait_until(lambda: page.text("loginStatus").startswith("Error:"), 10, "the sign-in failure")
    check("a sign-in shows the stand-in's error", page.text("loginStatus") == "Error: not implemented: auth_login",
          page.text("loginStatus"))
    check("the sign-in buttons are usable again",
          page.run("return [...document.querySelectorAll('#loginOptions button')].every((b) => !b.disabled);"))

    for _ in range(8):
        page.session.click("#appVersion")
    wait_until(lambda: not page.hidden("syncSection"), 10, "the sync card")
    check("the sync card keeps its first drawing: no panel, switch off and disabled",
          page.run("return [...document.querySelectorAll('#syncSection .sync-panel')].every((p) => p.hidden) &&"
                   " document.getElementById('syncToggle').disabled;"))


def check_about_tab(page):
    page.session.click("#tab-about")
    check("the update card is idle", page.run("return document.getElementById('updateCard').dataset.state;") == "idle")
    check("the version label shows the running version", page.text("appVersion") == "Larkspurnote v0.19.74",
          page.text("appVersion"))
    page.session.click("#updateAction")

    page.session.click("#sendDiagnosticsLink")
    wait_until(lambda: page.run("return document.activeElement.id;") == "diagnosticsMessage", 10, "the dialog")
    page.session.click("#diagnosticsSend")
    failed = poll_until(lambda: page.text("diagnosticsStatus") == "Failed", 10)
    check("diagnostics end in the failed status", failed, page.text("diagnosticsStatus"))

    page.session.click("#userGuideLink")
    guide = wait_for_window("^Larkspurnote User Guide$", "the user-guide window")
    check("the User Guide link opens the user-guide window", bool(guide))
    before = page.run("return location.href;")
    check("the settings page did not navigate", before.split("?")[0] == SETTINGS_URL, before)


def check_still_usable(page):
    page.session.click("#tab-general")
    check("the tabs still switch", not page.hidden("panel-general") and page.hidden("panel-about"))
    crashes = glob.glob(os.path.join(DATA, "logs", "crashes", "crash-*.json"))
    check("no page error became a crash report", crashes == [], crashes)


def main():
    with app_session(APP) as session:
        page = Page(session)
        page.open()
        check_account_tab(page)
        check_about_tab(page)
        check_still_usable(page)
    if failures:
        print("settings_account_app: FAILED: " + ", ".join(failures), file=sys.stderr)
        return 1
    print("settings_account_app: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
