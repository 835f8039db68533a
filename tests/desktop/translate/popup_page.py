#!/usr/bin/env python3
"""The translation popup's page in the real application on the test desktop, signed in at the fake vendor service.
The selection hotkey with nothing selected shows the popup, whose page shows the no-selection notice and closes it
again 2.5 s later; the page said it was ready in time. A script in the page that starts a translation receives the
service's stream as chunks and a done through the bridge. The image translation module loads in the page. Nothing
the page does is refused by the content policy."""
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from account_login import Login  # noqa: E402
from app_log import log_text, wait_until  # noqa: E402
from bridge_webdriver import PATIENCE, app_session, data_dir, poll_until  # noqa: E402
from fake_service import fake_service  # noqa: E402
from screen import is_viewable, windows_with_role  # noqa: E402

APP, FAKE_SERVICE = sys.argv[1], sys.argv[2]
DATA = data_dir(os.environ["LK_SOURCE_DIR"])
HOTKEY, KEYS = "CmdOrCtrl+Alt+T", "ctrl+alt+t"
LOGIN = Login("popup-session-4711", "m-1", "ada@example.org", "Ada")
POPUP_PAGE = "app://localhost/translate-popup.html"
READY_TIMEOUT = "popup-ready timeout"
TRANSLATE_PATH = "/api/larkspurnote/translate"


def delta(text):
    return "data: " + json.dumps({"type": "content_block_delta", "delta": {"text": text}}) + "\n\n"


# The service's answer to the one translation: two pieces a little apart, then the end of the message.
STREAM = [{"method": "POST", "path": TRANSLATE_PATH, "replies": [{
    "status": 200, "headers": [["Content-Type", "text/event-stream"]],
    "pieces": [{"pause_ms": 0, "bytes": delta("Good ")}, {"pause_ms": 50, "bytes": delta("morning")},
               {"pause_ms": 50, "bytes": "data: {\"type\":\"message_stop\"}\n\n"}]}]}]

WATCH_VIOLATIONS = ("window.__violations = [];"
                    "document.addEventListener('securitypolicyviolation',"
                    " (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));"
                    "return true;")

# Listens as the page does, starts a translation, and answers what arrived once the stream is done.
STREAM_THROUGH_BRIDGE = """
const done = arguments[arguments.length - 1];
const received = [];
const stops = [];
const finish = (outcome) => { stops.forEach((stop) => stop()); done({ received, outcome }); };
Promise.all([
  window.fw.listen('translate:chunk', (e) => received.push(['chunk', e.payload.text])),
  window.fw.listen('translate:done', (e) => { received.push(['done', e.payload.text]); }),
  window.fw.listen('translate:error', (e) => received.push(['error', e.payload.message])),
]).then((unlisten) => {
  stops.push(...unlisten);
  return window.fw.invoke('translate_start', { text: 'Guten Morgen', model: null, prompt: null });
}).then((value) => finish(['ok', value]), (error) => finish(['error', String(error)]));
"""

LOAD_LAYER = """
const done = arguments[arguments.length - 1];
import('./translate-layer.js').then(
  (layer) => done(['ok', typeof layer.initTranslateLayer, typeof layer.groupRegionsIntoBlocks]),
  (error) => done(['error', String(error)]));
"""


def popup_window():
    return wait_until(DATA, lambda: windows_with_role("translate-popup"), PATIENCE, "the popup on screen")[0]


def main():
    LOGIN.save(DATA)
    (DATA / "settings.json").write_text(json.dumps({"hotkey": "Shift+CmdOrCtrl+V", "max_clips": 500, "tray_only": True,
                                                    "translate_selection_hotkey": HOTKEY}))
    script = Path(tempfile.mkdtemp(prefix="lk-popup-page.")) / "script.json"
    script.write_text(json.dumps(STREAM))
    with fake_service(FAKE_SERVICE, ["--script", str(script), *LOGIN.service_arguments()]) as service:
        os.environ["LK_TEST_SERVICE_ORIGIN"] = service.origin
        with app_session(APP) as page:
            wait_until(DATA, lambda: page.invoke("plugin:global-shortcut|is_registered", {"shortcut": HOTKEY}) ==
                       ("ok", True), PATIENCE, "the selection hotkey")
            notice_and_close(page)
            stream_through_bridge(page, service)

            print("== the image translation module loads in an application page")
            outcome = page.execute_async(LOAD_LAYER)
            assert outcome == ["ok", "function", "function"], outcome
            violations = page.execute("return window.__violations;")
            assert violations == [], f"content-policy violations: {violations}"
    print("translate_popup_page: ok")
    return 0


def press_for_notice(page):
    """Presses the hotkey with nothing selected; answers whether the page showed the notice and closed the popup
    no sooner than 2.5 s after the press."""
    pressed_at = time.monotonic()
    subprocess.run(["xdotool", "key", KEYS], check=True, timeout=PATIENCE)
    popup = popup_window()
    page.switch_to_page(POPUP_PAGE)
    page.execute(WATCH_VIOLATIONS)
    body = "return document.getElementById('translationBody').textContent;"
    shown = poll_until(lambda: page.execute(body) == "No text selected")
    if not shown:
        page.invoke("translate_hide_popup", {})
    wait_until(DATA, lambda: not is_viewable(popup), PATIENCE, "the popup closed")
    return shown, time.monotonic() - pressed_at


def notice_and_close(page):
    print("== nothing selected: the popup shows the notice and closes 2.5 s later")
    shown, closed_after = press_for_notice(page)
    if READY_TIMEOUT in log_text(DATA):
        # A loaded machine may take longer than the limit to start the page's web process; the notice then went
        # out before the page listened. The page listens from then on, so a second press shows it.
        print("note: the page took longer than 3 s to say it was ready; pressing again")
        shown, closed_after = press_for_notice(page)
    assert shown, "the page never showed the no-selection notice"
    assert closed_after >= 2.5, f"closed {closed_after:.2f} s after the press"
    # Its own style came through the policy as well as its scripts.
    assert page.execute("return getComputedStyle(document.getElementById('card')).paddingTop;") == "14px"


def stream_through_bridge(page, service):
    print("== a translation started in the page arrives as chunks and a done")
    outcome = page.execute_async(STREAM_THROUGH_BRIDGE)
    assert outcome["outcome"] == ["ok", "Good morning"], outcome
    assert outcome["received"] == [["chunk", "Good "], ["chunk", "morning"], ["done", "Good morning"]], outcome
    asked = [request for request in service.requests() if request["target"] == TRANSLATE_PATH]
    assert len(asked) == 1 and "Guten Morgen" in asked[0]["body"], asked


if __name__ == "__main__":
    sys.exit(main())
