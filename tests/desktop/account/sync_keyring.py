#!/usr/bin/env python3
"""The sync password in the desktop's Secret Service: a keyring daemon runs on the test session bus, unlocked with a
test password. With a saved login and the service holding the account's verification blob, unlock_sync in one run
of the app stores the password; after a restart with sync switched on, the start-up restores the keys from the
keyring and the page is told has_crypto. No log line holds the password.

Usage: sync_keyring.py APP FAKE_SERVICE"""
import base64
import hashlib
import json
import os
import subprocess
import sys
import urllib.request

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, app_session, data_dir, poll_until  # noqa: E402
from app_instance import quit_through_tray  # noqa: E402
from app_log import log_text  # noqa: E402
from fake_service import fake_service  # noqa: E402
from status_notifier_watcher import FakeWatcher  # noqa: E402
from cryptography.hazmat.primitives.ciphers.aead import AESGCM  # noqa: E402

APP, FAKE_SERVICE = sys.argv[1], sys.argv[2]
DATA = data_dir(os.environ["LK_SOURCE_DIR"])
SESSION_ID, ACCOUNT = "keyring-session-5", "m-5150"
SYNC_PASSWORD = "keyring pass \u00e4 5150"
CHECK_TEXT = b"larkspurnote-sync-v1"  # the check text every device's blob carries

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail!r}"))
    if not ok:
        failures.append(name)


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


def blob_for(password, account):
    """The account's verification blob, made independently of the app."""
    key = hashlib.pbkdf2_hmac("sha256", password.encode(), account.encode(), 600000, 32)
    nonce = os.urandom(12)
    return base64.b64encode(b"\x01" + nonce + AESGCM(key).encrypt(nonce, CHECK_TEXT, None)).decode()


def put_blob(service):
    request = urllib.request.Request(service.origin + "/api/larkspurnote/encryption/verification", method="PUT",
                                     data=json.dumps({"verification_blob": blob_for(SYNC_PASSWORD, ACCOUNT)}).encode(),
                                     headers={"Content-Type": "application/json",
                                              "Cookie": f"session_id={SESSION_ID}"})
    with urllib.request.urlopen(request, timeout=PATIENCE) as reply:
        assert reply.status == 200, reply.status


def save_login():
    DATA.mkdir(parents=True, exist_ok=True)
    session = DATA / "auth_session.json"
    session.write_text(json.dumps({"session_id": SESSION_ID, "mirel_id": ACCOUNT, "email": "kim@example.org",
                                   "user_name": "Kim", "provider": "google"}))
    session.chmod(0o600)


def write_settings(sync_enabled):
    """Tray-only, so that no settings window takes the screen."""
    (DATA / "settings.json").write_text(json.dumps({"hotkey": "Shift+CmdOrCtrl+V", "max_clips": 500,
                                                    "tray_only": True, "sync_enabled": sync_enabled}))


def sync_status(session):
    outcome, value = session.invoke("get_sync_status", {})
    return value if outcome == "ok" else {"error": value}


def main():
    daemon = start_keyring()
    try:
        with fake_service(FAKE_SERVICE, ["--account", f"{SESSION_ID},{ACCOUNT},kim@example.org,Kim"]) as service:
            os.environ["LK_TEST_SERVICE_ORIGIN"] = service.origin
            save_login()
            write_settings(sync_enabled=False)
            put_blob(service)
            watcher = FakeWatcher()

            with app_session(APP) as session:
                check("a wrong password opens nothing", session.invoke("unlock_sync", {"password": "wrong"}) ==
                      ("ok", False))
                unlocked = session.invoke("unlock_sync", {"password": SYNC_PASSWORD})
                check("the right password unlocks", unlocked == ("ok", True), unlocked)
                status = sync_status(session)
                check("the keys are in use, sync still off",
                      status == {"is_logged_in": True, "sync_enabled": False, "has_crypto": True}, status)
                quit_through_tray(watcher.wait_for_item(1))

            write_settings(sync_enabled=True)
            with app_session(APP) as session:
                restored = poll_until(lambda: sync_status(session).get("has_crypto") is True)
                check("after the restart the page is told the keys are back", restored, sync_status(session))
                log = log_text(DATA)
                check("the start-up says where the keys came from",
                      f"[Sync] Auto-loaded crypto from keychain for {ACCOUNT}" in log, log[-3000:])
                check("the keyring, not memory, kept the password", "No Secret Service" not in log, log[-3000:])
                check("no log line holds the password", SYNC_PASSWORD not in log)
                quit_through_tray(watcher.wait_for_item(2))
    finally:
        daemon.terminate()
        daemon.wait(timeout=PATIENCE)
    if failures:
        print("sync_keyring: FAILED: " + ", ".join(failures), file=sys.stderr)
        return 1
    print("sync_keyring: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
