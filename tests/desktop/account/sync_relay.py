#!/usr/bin/env python3
"""Clip sync in the real app, signed in and unlocked, against the fake service's relay. A second device (this
script, with keys derived independently of the app) pushes a clip; copying a text with xclip then shows the panel
(show_on_copy), the panel show runs a sync pass, and the pulled clip's card appears in the panel, which re-reads its
list on clips-synced (read through WebDriver). The copied text reaches the relay sealed under the account's keys.

Usage: sync_relay.py APP FAKE_SERVICE"""
import datetime
import json
import os
import sys
import uuid

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, Clipboard, app_session, data_dir, page_until, poll_until, show_state  # noqa: E402
from app_log import log_text  # noqa: E402
from checklist import Checklist  # noqa: E402
from fake_service import fake_service  # noqa: E402
from account_login import Login  # noqa: E402
from sync_keys import AccountKeys  # noqa: E402

APP, FAKE_SERVICE = sys.argv[1], sys.argv[2]
DATA = data_dir(os.environ["LK_SOURCE_DIR"])
LOGIN = Login("relay-session-7", "m-7070", "lee@example.org", "Lee")
SYNC_PASSWORD = "relay pass 7070"
SYNC_PATH = "/api/larkspurnote/sync"
PULLED = "pushed by the other device \u2713"
COPIED = "copied on this desktop 7070"
OTHER_DEVICE = "other-device-7070"

def push_from_other_device(service, keys):
    now = datetime.datetime.now(datetime.timezone.utc).isoformat()
    change = {"uuid": str(uuid.uuid4()), "content_type": "text", "text_content": keys.seal(PULLED),
              "content_hash": keys.content_hash(PULLED), "source_app": keys.seal("Other App"), "image_ref": None,
              "created_at": now, "updated_at": now, "last_used_at": now, "use_count": 1, "is_pinned": False,
              "is_deleted": False, "device_id": OTHER_DEVICE, "encrypted": True}
    reply = LOGIN.request(service, "POST", SYNC_PATH, {"device_id": OTHER_DEVICE, "last_sync_cursor": None,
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
    LOGIN.save(DATA)
    (DATA / "settings.json").write_text(json.dumps({"hotkey": "Shift+CmdOrCtrl+V", "max_clips": 500,
                                                    "tray_only": True, "show_on_copy": True,
                                                    "sync_enabled": True}))
    keys.store_verification_blob(LOGIN, service)


def main():
    checks = Checklist()
    keys = AccountKeys(SYNC_PASSWORD, LOGIN.account)
    clipboard = Clipboard()
    try:
        with fake_service(FAKE_SERVICE, LOGIN.service_arguments()) as service:
            os.environ["LK_TEST_SERVICE_ORIGIN"] = service.origin
            prepare(service, keys)
            with app_session(APP) as page:
                try:
                    unlocked = page.invoke("unlock_sync", {"password": SYNC_PASSWORD})
                    checks.expect("the app is unlocked with the account's password", unlocked == ("ok", True),
                                  unlocked)
                    push_from_other_device(service, keys)
                    clipboard.copy("UTF8_STRING", COPIED.encode())
                    page.switch_to_page("app://localhost/index.html")
                    card = ("[...document.querySelectorAll('.clip-card .clip-text')]"
                            f".some((text) => text.textContent.includes({json.dumps(PULLED)}))")
                    page_until(page, card, PATIENCE)
                    checks.expect("the other device's clip shows in the panel after it was shown", True)
                    reached = poll_until(lambda: COPIED in texts_pushed_by_app(service, keys))
                    checks.expect("the copied clip reaches the relay sealed under the account's keys", reached,
                                  texts_pushed_by_app(service, keys))
                    log = log_text(DATA)
                    checks.expect("the pass says what it did", "[Sync] Complete: pushed=" in log, log[-3000:])
                    checks.expect("no log line holds the password", SYNC_PASSWORD not in log)
                except Exception:
                    show_state(page, DATA)
                    raise
    finally:
        clipboard.close()
    return checks.verdict("sync_relay")


if __name__ == "__main__":
    sys.exit(main())
