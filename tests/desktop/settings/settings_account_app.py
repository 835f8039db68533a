#!/usr/bin/env python3
"""The settings page's Account & Sync and About tabs in the real application on the test desktop, with the vendor's
service faked: its update check answers that there is nothing new, and the card shows the program up to date after
its check button; without a browser for https the sign-in reports it and the page stays usable; signed out, the sync
card shows its not-signed-in panel; diagnostics go to the fake feedback service and blob store and the page shows the
feedback id; the Translation tab stays locked, no page error becomes a crash report, and the User Guide link opens the
user-guide window. Then a recording browser registered for https in the private XDG folders answers the sign-in with a
deep link: the running instance signs in, opens settings, saves the login owner-only, and the page shows the user; no
log line holds the code, the state or a cookie.

Usage: settings_account_app.py APP FAKE_SERVICE"""
import glob
import json
import os
import stat
import sys
import tempfile
import textwrap
import urllib.parse

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from account_login import Login  # noqa: E402
from app_log import log_text  # noqa: E402
from bridge_webdriver import app_session, data_dir, poll_until, wait_until  # noqa: E402
from checklist import Checklist  # noqa: E402
from fake_service import fake_service  # noqa: E402
from screen import activate, wait_for_window  # noqa: E402

APP, FAKE_SERVICE = sys.argv[1], sys.argv[2]
DATA = data_dir(os.environ["LK_SOURCE_DIR"])
SETTINGS_URL = "app://localhost/settings.html"
SIGN_IN_CODE = "code/with+chars-4711"
# The login the sign-in ends in.
LOGIN = Login("final-session-4711", "m-4711", "ada@example.org", "Ada")
CHECK_PATH = "/api/clipboard/checkupdate/linux-x64/Larkspurnote-linux-x64.yml"

checks = Checklist()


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
        wait_until(lambda: log_text(DATA).count("init complete") > 0, 30, "the load sequence")
        wait_until(lambda: self.run("return document.getElementById('appVersion').textContent;") != "Larkspurnote",
                   30, "the version label")


def check_account_tab(page):
    page.session.click("#tab-account")
    checks.expect("the sign-in options show", not page.hidden("loginOptions") and page.hidden("userRow"))
    checks.expect("the Translation tab is locked",
                  page.run("const a = document.getElementById('translationArea');"
                           "return a.classList.contains('locked') && a.hasAttribute('inert');")
                  and not page.hidden("translationLoginBanner"))
    page.session.click("#loginOptions [data-provider='google']")
    wait_until(lambda: page.text("loginStatus").startswith("Error:"), 10, "the sign-in failure")
    checks.expect("a sign-in without a browser says so",
                  page.text("loginStatus") == "Error: Failed to open browser: no handler for https",
                  page.text("loginStatus"))
    checks.expect("the sign-in buttons are usable again",
                  page.run("return [...document.querySelectorAll('#loginOptions button')].every((b) => !b.disabled);"))

    for _ in range(8):
        page.session.click("#appVersion")
    wait_until(lambda: not page.hidden("syncSection"), 10, "the sync card")
    shown = poll_until(lambda: page.run(
        "return [...document.querySelectorAll('#syncSection .sync-panel')].filter((p) => !p.hidden)"
        ".map((p) => p.id);") == ["syncNotSignedIn"], 10)
    checks.expect("the sync card shows the not-signed-in panel with the switch off and disabled",
                  shown and page.run("const t = document.getElementById('syncToggle');"
                                     "return t.disabled && t.getAttribute('aria-checked') === 'false';"))


def check_requests(service):
    return [request for request in service.requests() if request["target"].startswith(CHECK_PATH + "?")]


def nothing_new_script():
    """The fake's update check: 204, no update."""
    script = os.path.join(tempfile.mkdtemp(prefix="lk-update-script."), "script.json")
    with open(script, "w") as out:
        json.dump([{"method": "GET", "path": CHECK_PATH, "replies": [{"status": 204}]}], out)
    return script


def check_about_tab(page, service):
    page.session.click("#tab-about")
    state = lambda: page.run("return document.getElementById('updateCard').dataset.state;")  # noqa: E731
    # The scheduled check ten seconds after start may be running or have run already.
    settled = poll_until(lambda: state() in ("idle", "up-to-date"))
    checks.expect("the update card is idle or up to date", settled, state())
    checks.expect("the version label shows the running version", page.text("appVersion") == "Larkspurnote v0.19.74",
                  page.text("appVersion"))
    checks_before = len(check_requests(service))
    page.session.click("#updateAction")
    checked = poll_until(lambda: len(check_requests(service)) > checks_before and state() == "up-to-date")
    checks.expect("the check button asks the service and the card shows the program up to date", checked,
                  [state(), len(check_requests(service))])

    page.session.click("#sendDiagnosticsLink")
    wait_until(lambda: page.run("return document.activeElement.id;") == "diagnosticsMessage", 10, "the dialog")
    page.session.click("#diagnosticsSend")
    sent = poll_until(lambda: page.text("diagnosticsStatus") == "Sent (#fb-1)")
    checks.expect("diagnostics end in the sent status with the feedback id", sent, page.text("diagnosticsStatus"))
    paths = [request["method"] + " " + request["target"].split("?")[0] for request in service.requests()
             if "/feedback" in request["target"]]
    checks.expect("the address, the archive and the record reach the service in turn",
                  paths == ["GET /api/chorale/feedback/get-upload-url",
                            "PUT /blob/feedback/larkspurnote-diagnostics.zip", "POST /api/chorale/feedback/submit"],
                  paths)
    wait_until(lambda: "[Diagnostics] upload ok" in log_text(DATA), 30, "the upload's log line")
    log = log_text(DATA)
    checks.expect("the log holds the feedback id but not the upload address",
                  'feedback_id=Some("fb-1")' in log and "sig=" not in log and "/blob/" not in log)

    page.session.click("#userGuideLink")
    guide = wait_for_window("^Larkspurnote User Guide$", "the user-guide window")
    checks.expect("the User Guide link opens the user-guide window", bool(guide))
    before = page.run("return location.href;")
    checks.expect("the settings page did not navigate", before.split("?")[0] == SETTINGS_URL, before)


def check_still_usable(page):
    page.session.click("#tab-general")
    checks.expect("the tabs still switch", not page.hidden("panel-general") and page.hidden("panel-about"))
    crashes = glob.glob(os.path.join(DATA, "logs", "crashes", "crash-*.json"))
    checks.expect("no page error became a crash report", crashes == [], crashes)


def register_recording_browser(record):
    """A browser for https in the private XDG folders: it writes down its arguments and answers with the deep link
    the service's sign-in page would end in."""
    folder = os.path.dirname(record)
    browser = os.path.join(folder, "recording-browser")
    with open(browser, "w") as script:
        script.write(textwrap.dedent(f"""\
            #!/usr/bin/env python3
            import json, subprocess, sys, urllib.parse
            with open({record!r}, "a") as out:
                out.write(json.dumps(sys.argv[1:]) + "\\n")
            state = urllib.parse.parse_qs(urllib.parse.urlsplit(sys.argv[1]).query)["state"][0]
            query = urllib.parse.urlencode({{"code": {SIGN_IN_CODE!r}, "state": state}})
            subprocess.run([{APP!r}, "larkspurnote://adb2c/api/auth?" + query])
            """))
    os.chmod(browser, 0o755)
    applications = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "lk-recording-browser.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Recording browser\nNoDisplay=true\n"
                    f"Exec={browser} %u\nMimeType=x-scheme-handler/https;\n")
    config = os.environ.get("XDG_CONFIG_HOME", os.path.join(os.environ["HOME"], ".config"))
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "mimeapps.list"), "a") as defaults:
        defaults.write("[Default Applications]\nx-scheme-handler/https=lk-recording-browser.desktop\n")


def recorded_calls(record):
    if not os.path.exists(record):
        return []
    return [json.loads(line) for line in open(record) if line.endswith("\n")]


def check_browser_sign_in(page, service, record):
    register_recording_browser(record)
    page.session.click("#tab-account")

    def sign_in_handed_over():
        # The desktop notices the new handler on its own time; until then the sign-in fails as before.
        if recorded_calls(record):
            return True
        if page.run("return [...document.querySelectorAll('#loginOptions button')].every((b) => !b.disabled);"):
            page.session.click("#loginOptions [data-provider='google']")
        return False
    checks.expect("the browser gets the sign-in address", poll_until(sign_in_handed_over), page.text("loginStatus"))
    calls = recorded_calls(record)
    checks.expect("the address is the browser's one argument, with the sign-in's state",
                  len(calls) >= 1 and len(calls[0]) == 1 and "state=" in urllib.parse.urlsplit(calls[0][0]).query,
                  calls)

    session_file = os.path.join(DATA, "auth_session.json")
    wait_until(lambda: os.path.exists(session_file), 60, "the saved login")
    checks.expect("the login is saved owner-only", stat.S_IMODE(os.stat(session_file).st_mode) == 0o600)
    checks.expect("the login is the exchanged session",
                  json.load(open(session_file)).get("session_id") == LOGIN.session_id, open(session_file).read())
    page.open()
    page.session.click("#tab-account")
    shown = poll_until(lambda: not page.hidden("userRow") and page.text("userName") == LOGIN.name)
    checks.expect("the reopened settings page shows the user", shown and page.text("userEmail") == LOGIN.email,
                  [page.text("userName"), page.text("userEmail")])
    exchanges = [request for request in service.requests() if request["target"].startswith("/api/app_auth?")]
    checks.expect("the code reaches the service encoded",
                  any("code=code%2Fwith%2Bchars-4711&" in request["target"] for request in exchanges),
                  [request["target"] for request in exchanges])
    log = log_text(DATA)
    checks.expect("the deep link completed the sign-in", "[DeepLink] Login complete" in log)
    state = urllib.parse.parse_qs(urllib.parse.urlsplit(calls[0][0]).query)["state"][0] if calls else "state-"
    leaked = [secret for secret in (SIGN_IN_CODE, "code%2Fwith", "4711", state, "temp-") if secret in log]
    checks.expect("no log line holds the code, the state or a cookie", leaked == [], leaked)


def main():
    with fake_service(FAKE_SERVICE, [*LOGIN.service_arguments(),
                                     "--sign-in-code", f"{SIGN_IN_CODE},{LOGIN.session_id}",
                                     "--script", nothing_new_script()]) as service:
        os.environ["LK_TEST_SERVICE_ORIGIN"] = service.origin
        record = os.path.join(os.path.dirname(service.record), "browser-calls.jsonl")
        with app_session(APP) as session:
            page = Page(session)
            page.open()
            check_account_tab(page)
            check_about_tab(page, service)
            check_still_usable(page)
            check_browser_sign_in(page, service, record)
    return checks.verdict("settings_account_app")


if __name__ == "__main__":
    sys.exit(main())
