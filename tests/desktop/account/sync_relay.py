#!/usr/bin/env python3
"""Clip sync in the real app, signed in and unlocked, against the fake service's relay. A second device (this
script, with keys derived independently of the app) pushes a clip; copying a text with xclip then shows the panel
(show_on_copy), the panel show runs a sync pass, and the pulled clip's card appears in the panel, which re-reads its
list on clips-synced (read through WebDriver). The copied text reaches the relay sealed under the account's keys.

Usage: sync_relay.py APP FAKE_SERVICE"""
import base64
import datetime
import hashlib
import hmac
import json
import os
import sys
import urllib.request
import uuid

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, Clipboard, app_session, data_dir, page_until, poll_until, show_state  # noqa: E402
from app_log import log_text  # noqa: E402
from fake_service import fake_service  # noqa: E402
from cryptography.hazmat.primitives.ciphers.aead import AESGCM  # noqa: E402

APP, FAKE_SERVICE = sys.argv[1], sys.argv[2]
DATA = data_dir(os.environ["LK_SOURCE_DIR"])
SESSION_ID, ACCOUNT = "relay-session-7", "m-7070"
SYNC_PASSWORD = "relay pass 7070"
CHECK_TEXT = b"larkspurnote-sync-v1"  # the check text every device's blob carries
SYNC_PATH = "/api/larkspurnote/sync"
PULLED = "pushed by the other device \u2713"
COPIED = "copied on this desktop 7070"
OTHER_DEVICE = "other-device-7070"

failures = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + ("" if ok else f": {detail!r}"))
    if not ok:
        failures.append(name)


class AccountKeys:
    """The account's pair, derived as every device derives it."""

    def __init__(self, password, account):
        self.enc = hashlib.pbkdf2_hmac("sha256", password.encode(), account.encode(), 600000, 32)
        self.hash = hashlib.pbkdf2_hmac("sha256", password.encode(), (account + ":vqsk").encode(), 600000, 32)

    def seal(self, text):
        nonce = os.urandom(12)
        return base64.b64encode(b"\x01" + nonce + AESGCM(self.enc).encrypt(nonce, text.encode(), None)).decode()

    def open(self, envelope):
        raw = base64.b64decode(envelope)
        return AESGCM(self.enc).decrypt(raw[1:13], raw[13:], None).decode()

    def content_hash(self, text):
        return hmac.new(self.hash, text.encode(), hashlib.sha256).hexdigest()


def service_request(service, method, path, body):
    request = urllib.request.Request(service.origin + path, method=method, data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json",
                                              "Cookie": f"session_id={SESSION_ID}"})
    with urllib.request.urlopen(request, timeout=PATIENCE) as reply:
        return json.loads(reply.read())


def push_from_other_device(service, keys):
    now = datetime.datetime.now(datetime.timezone.utc).isoformat()
    change = {"uuid": str(uuid.uuid4()), "content_type": "text", "text_content": keys.seal(PULLED),
              "content_hash": keys.content_hash(PULLED), "source_app": keys.seal("Other App"), "image_ref": None,
              "created_at": now, "updated_at": now, "last_used_at": now, "use_count": 1, "is_pinned": False,
              "is_deleted": False, "device_id": OTHER_DEVICE, "encrypted": True}
    reply = service_request(service, "POST", SYNC_PATH, {"device_id": OTHER_DEVICE, "last_sync_cursor": None,
                                                         "changes": [change], "max_clips": 500})
    assert reply["status"] == 0, reply


def texts_pushed_by_app(service, keys):
    texts = []
    for request in service.requests():
        if request["method"] != "POST" or request["target"] != SYNC_PATH:
            continue
        body = json.loads(request["body"])
        if body["device_id"] == OTHER_DEVICE:
            continue
        texts += [keys.open(change["text_content"]) for change in body["changes"] if change["text_content"]]
    return texts


def prepare(service, keys):
    DATA.mkdir(parents=True, exist_ok=True)
    session = DATA / "auth_session.json"
    session.write_text(json.dumps({"session_id": SESSION_ID, "mirel_id": ACCOUNT, "email": "lee@example.org",
                                   "user_name": "Lee", "provider": "google"}))
    session.chmod(0o600)
    (DATA / "settings.json").write_text(json.dumps({"hotkey": "Shift+CmdOrCtrl+V", "max_clips": 500,
                                                    "tray_only": True, "show_on_copy": True,
                                                    "sync_enabled": True}))
    nonce = os.urandom(12)
    blob = base64.b64encode(b"\x01" + nonce + AESGCM(keys.enc).encrypt(nonce, CHECK_TEXT, None)).decode()
    service_request(service, "PUT", "/api/larkspurnote/encryption/verification", {"verification_blob": blob})


def main():
    keys = AccountKeys(SYNC_PASSWORD, ACCOUNT)
    clipboard = Clipboard()
    try:
        with fake_service(FAKE_SERVICE, ["--account", f"{SESSION_ID},{ACCOUNT},lee@example.org,Lee"]) as service:
            os.environ["LK_TEST_SERVICE_ORIGIN"] = service.origin
            prepare(service, keys)
            with app_session(APP) as page:
                try:
                    unlocked = page.invoke("unlock_sync", {"password": SYNC_PASSWORD})
                    check("the app is unlocked with the account's password", unlocked == ("ok", True), unlocked)
                    push_from_other_device(service, keys)
                    clipboard.copy("UTF8_STRING", COPIED.encode())
                    page.switch_to_page("app://localhost/index.html")
                    card = ("[...document.querySelectorAll('.clip-card .clip-text')]"
                            f".some((text) => text.textContent.includes({json.dumps(PULLED)}))")
                    page_until(page, card, PATIENCE)
                    check("the other device's clip shows in the panel after it was shown", True)
                    reached = poll_until(lambda: COPIED in texts_pushed_by_app(service, keys))
                    check("the copied clip reaches the relay sealed under the account's keys", reached,
                          texts_pushed_by_app(service, keys))
                    log = log_text(DATA)
                    check("the pass says what it did", "[Sync] Complete: pushed=" in log, log[-3000:])
                    check("no log line holds the password", SYNC_PASSWORD not in log)
                except Exception:
                    show_state(page, DATA)
                    raise
    finally:
        clipboard.close()
    if failures:
        print("sync_relay: FAILED: " + ", ".join(failures), file=sys.stderr)
        return 1
    print("sync_relay: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
