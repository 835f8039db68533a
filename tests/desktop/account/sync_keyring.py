#!/usr/bin/env python3
"""The sync password in the desktop's Secret Service: a keyring daemon runs on the test session bus, unlocked with a
test password. With a saved login and the service holding the account's verification blob, unlock_sync in one run
of the app stores the password; after a restart with sync switched on, the start-up restores the keys from the
keyring and the page is told has_crypto. No log line holds the password.

Usage: sync_keyring.py APP FAKE_SERVICE"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, app_session, data_dir, poll_until  # noqa: E402
from app_instance import quit_through_tray  # noqa: E402
from app_log import log_text  # noqa: E402
from checklist import Checklist  # noqa: E402
from fake_service import fake_service  # noqa: E402
from status_notifier_watcher import FakeWatcher  # noqa: E402
from account_login import Login  # noqa: E402
from sync_keys import AccountKeys  # noqa: E402

APP, FAKE_SERVICE = sys.argv[1], sys.argv[2]
DATA = data_dir(os.environ["LK_SOURCE_DIR"])
LOGIN = Login("keyring-session-5", "m-5150", "kim@example.org", "Kim")
SYNC_PASSWORD = "keyring pass \u00e4 5150"


def secret_service_running():
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                           capture_output=True, text=True)
    return "boolean true" in reply.stdout


def start_keyring():
    """The daemon in the foreground, so it ends with this test; it creates and unlocks the login keyring with the
    password it reads."""
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    daemon.stdin.write(b"keyring-test-password")
    daemon.stdin.close()
    if not poll_until(secret_service_running):
        raise RuntimeError("no Secret Service on the session bus")
    return daemon


def write_settings(sync_enabled):
    """Tray-only, so that no settings window takes the screen."""
    (DATA / "settings.json").write_text(json.dumps({"hotkey": "Shift+CmdOrCtrl+V", "max_clips": 500,
                                                    "tray_only": True, "sync_enabled": sync_enabled}))


def sync_status(session):
    outcome, value = session.invoke("get_sync_status", {})
    return value if outcome == "ok" else {"error": value}


def main():
    checks = Checklist()
    daemon = start_keyring()
    try:
        with fake_service(FAKE_SERVICE, LOGIN.service_arguments()) as service:
            os.environ["LK_TEST_SERVICE_ORIGIN"] = service.origin
            LOGIN.save(DATA)
            write_settings(sync_enabled=False)
            AccountKeys(SYNC_PASSWORD, LOGIN.account).store_verification_blob(LOGIN, service)
            watcher = FakeWatcher()

            with app_session(APP) as session:
                checks.expect("a wrong password opens nothing", session.invoke("unlock_sync", {"password": "wrong"}) ==
                              ("ok", False))
                unlocked = session.invoke("unlock_sync", {"password": SYNC_PASSWORD})
                checks.expect("the right password unlocks", unlocked == ("ok", True), unlocked)
                status = sync_status(session)
                checks.expect("the keys are in use, sync still off",
                              status == {"is_logged_in": True, "sync_enabled": False, "has_crypto": True}, status)
                quit_through_tray(watcher.wait_for_item(1))

            write_settings(sync_enabled=True)
            with app_session(APP) as session:
                restored = poll_until(lambda: sync_status(session).get("has_crypto") is True)
                checks.expect("after the restart the page is told the keys are back", restored, sync_status(session))
                log = log_text(DATA)
                checks.expect("the start-up says where the keys came from",
                              f"[Sync] Auto-loaded crypto from keychain for {LOGIN.account}" in log, log[-3000:])
                checks.expect("the keyring, not memory, kept the password", "No Secret Service" not in log, log[-3000:])
                checks.expect("no log line holds the password", SYNC_PASSWORD not in log)
                quit_through_tray(watcher.wait_for_item(2))
    finally:
        daemon.terminate()
        daemon.wait(timeout=PATIENCE)
    return checks.verdict("sync_keyring")


if __name__ == "__main__":
    sys.exit(main())
