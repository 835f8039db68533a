#!/usr/bin/env python3
"""The settings page's Account & Sync and About tabs in the real engine, in the page harness, answered from the
recorded contracts (tests/pages/fixtures/account-contracts) with events sent through the framework's event path:
`auth-changed` refreshes the account and the sync card, `update-status` redraws the update card, the diagnostics
stages show while an upload runs, a failed Disable Sync reaches the page's handler of unhandled failures, and the
page keeps to its content security policy throughout. Screenshots of both tabs are kept under the build folder.

Usage: settings_account_harness.py PAGE_HARNESS SHELL_SCENARIO CONTRACTS_DIR"""
import base64
import json
import os
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import KEYS, app_session, wait_until  # noqa: E402
from settings_harness import SETTINGS, SettingsCheck  # noqa: E402

HARNESS, SHELL_SCENARIO, CONTRACTS = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
ARTIFACTS = Path(os.environ.get("LK_BUILD_DIR", tempfile.gettempdir())) / "test-artifacts"
DIAGNOSTICS_DELAY_MS = 8000

# The recorded case each command answers with in this run.
CASES = {
    "get_auth_status": "signed_in",
    "get_sync_status": "active",
    "disable_sync": "write_fails",
    "get_update_status": "start",
    "upload_diagnostics": "sent",
}

EMIT = """
const [event, payload, done] = arguments;
fw.invoke('harness_emit', {event, payload}).then(() => done(null), (error) => done(String(error)));
"""
TEXT = "return document.getElementById(arguments[0]).textContent.trim();"


def contract(kind, name):
    return json.loads((CONTRACTS / kind / f"{name}.json").read_text())


def scenario_file():
    scenario = json.loads(SHELL_SCENARIO.read_text())
    commands = scenario["commands"]
    commands["open_user_guide_window"] = {"answers": [{"ok": None}]}
    for command, case in CASES.items():
        commands[command] = {"answers": [contract("commands", command)["cases"][case]["answer"]]}
    commands["upload_diagnostics"]["delayMs"] = DIAGNOSTICS_DELAY_MS
    out = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump(scenario, out)
    out.close()
    return out.name


class AccountCheck(SettingsCheck):
    def text(self, element_id):
        return self.run(TEXT, element_id)

    def emit(self, event, payload):
        error = self.session.execute_async(EMIT, event, payload)
        if error:
            raise AssertionError(f"harness_emit {event}: {error}")

    def payload(self, event, name):
        return contract("events", event)["payloads"][name]

    def open_page(self):
        self.find_windows()
        self.on(SETTINGS)
        # Set-up ends with a sync card refresh and a full refresh: two sync status reads.
        wait_until(lambda: self.calls("get_update_status") and len(self.calls("get_sync_status")) == 2, 30,
                   "the account and about tabs to be set up")

    def screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (ARTIFACTS / name).write_bytes(base64.b64decode(self.session.call("GET", "/screenshot")))

    def check_account(self):
        self.session.click("#tab-account")
        wait_until(lambda: not self.run("return document.getElementById('userRow').hidden;"), 10, "the user row")
        self.expect("the signed-in name shows as text", self.text("userName") == "Ada <b>Lovelace</b>",
                    self.text("userName"))
        self.expect("the Translation tab is unlocked once signed in",
                    not self.run("return document.getElementById('translationArea').classList.contains('locked');"))

        for _ in range(8):
            self.session.click("#appVersion")
        wait_until(lambda: not self.run("return document.getElementById('syncSection').hidden;"), 10, "the sync card")
        self.expect("the active sync panel shows", not self.run("return document.getElementById('syncActive').hidden;"))

        auth, sync = len(self.calls("get_auth_status")), len(self.calls("get_sync_status"))
        self.emit("auth-changed", self.payload("auth-changed", "changed"))
        wait_until(lambda: len(self.calls("get_sync_status")) > sync, 10, "a sync refresh after auth-changed")
        self.expect("auth-changed refreshes the account and the sync card",
                    len(self.calls("get_auth_status")) > auth and len(self.calls("get_sync_status")) == sync + 1)
        self.screenshot("settings-account.png")

        self.session.click("#syncDisableButton")
        crashes = wait_until(lambda: self.calls("record_frontend_crash"), 10, "the unhandled failure to be reported")
        self.expect("a failed Disable Sync reaches the handler of unhandled failures",
                    crashes[0]["kind"] == "frontend_unhandled_rejection"
                    and crashes[0]["message"] == "Permission denied (os error 13)", crashes)

    def check_update_card(self):
        self.session.click("#tab-about")
        state = lambda: self.run("return document.getElementById('updateCard').dataset.state;")  # noqa: E731
        self.expect("the card starts idle", state() == "idle", state())
        for name, wanted in [("available", "available"), ("downloading", "downloading"),
                             ("older_on_server", "downgrade-blocked"), ("downloaded", "downloaded")]:
            self.emit("update-status", self.payload("update-status", name))
            wait_until(lambda: state() == wanted, 10, f"the {wanted} state")
            self.expect(f"update-status {name} redraws the card as {wanted}", True)
            if name == "available":
                pills = [self.text("updatePillFrom"), self.text("updatePillTo")]
                self.expect("the pills hold the running and the offered version", pills == ["v0.19.74", "v0.20.1"],
                            pills)
            if name == "downloading":
                width = self.run("return document.getElementById('updateProgressBar').getBoundingClientRect().width /"
                                 " document.getElementById('updateProgressBar').parentElement.clientWidth;")
                self.expect("the bar is drawn at 42.4 %", abs(width - 0.424) < 0.01, width)
                self.screenshot("settings-about-downloading.png")

    def check_diagnostics(self):
        self.session.click("#sendDiagnosticsLink")
        wait_until(lambda: self.run("return document.activeElement.id;") == "diagnosticsMessage", 10,
                   "the message field to take focus")
        self.screenshot("settings-diagnostics-dialog.png")
        typed = "  " + contract("commands", "upload_diagnostics")["cases"]["sent"]["args"]["message"] + "  "
        self.session.call("POST", f"/element/{self.session.element('#diagnosticsMessage')}/value", {"text": typed})
        self.session.chord(KEYS["Control"], KEYS["Enter"])
        wait_until(lambda: self.calls("upload_diagnostics"), 10, "the upload to start")
        self.expect("the trimmed message is sent", self.calls("upload_diagnostics") ==
                    [contract("commands", "upload_diagnostics")["cases"]["sent"]["args"]], self.calls("upload_diagnostics"))
        self.expect("the link is busy while the upload runs",
                    self.run("return document.getElementById('sendDiagnosticsLink').getAttribute('aria-disabled');")
                    == "true")
        for stage, shown in [("compressing", "Compressing…"), ("uploading", "Uploading…"),
                             ("submitting", "Submitting…")]:
            self.emit("diagnostics-upload-progress", self.payload("diagnostics-upload-progress", stage))
            wait_until(lambda: self.text("diagnosticsStatus") == shown, 5, f"the {stage} stage")
            self.expect(f"the {stage} stage shows while the upload runs", not self.calls_finished())
        wait_until(lambda: self.text("diagnosticsStatus") == "Sent (#fb-20261217-0042)", 20, "the upload to end")
        self.expect("the upload ends with its feedback id", True)
        self.emit("diagnostics-upload-progress", self.payload("diagnostics-upload-progress", "compressing"))
        self.expect("stages after the upload change nothing", self.text("diagnosticsStatus") == "Sent (#fb-20261217-0042)",
                    self.text("diagnosticsStatus"))

    def calls_finished(self):
        return self.text("diagnosticsStatus").startswith("Sent")

    def check(self):
        self.open_page()
        self.check_clean_page("account and about tabs at load")
        self.check_account()
        self.check_update_card()
        self.check_diagnostics()
        self.check_clean_page("account and about tabs at the end")


def main():
    scenario = scenario_file()
    try:
        with app_session(HARNESS, ["--scenario", scenario, "--open", "settings", "--open", "user-guide"]) as session:
            check = AccountCheck(session)
            check.check()
    finally:
        os.unlink(scenario)
    if check.failures:
        print("settings_account_harness: FAILED: " + ", ".join(check.failures), file=sys.stderr)
        return 1
    print("settings_account_harness: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
