#!/usr/bin/env python3
"""The clip panel in the real app on the test desktop, driven through WebKitWebDriver: a dozen mixed clips copied
with xclip appear as cards, typing filters them, Enter pastes the selected card (or, while pasting is not built,
reports that in a toast), and the page runs without a single content-policy violation. A screenshot of the panel
with the dozen clips is kept under the build folder for review.

Usage: panel_webdriver.py APP CLIPBOARD_OWNER"""
import base64
import json
import os
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from bridge_webdriver import (PATIENCE, Clipboard, app_session, data_dir, make_png, page_until, type_keys,  # noqa: E402
                              show_state, write_tray_only_settings)

APP = sys.argv[1]
OWNER = sys.argv[2]  # offers markup and text at once, which one xclip cannot
SOURCE = Path(os.environ["LK_SOURCE_DIR"])
ARTIFACTS = Path(os.environ.get("LK_BUILD_DIR", tempfile.gettempdir())) / "test-artifacts"
NEEDLE = "needle in a haystack: the clip we search for"

# (target type, payload[, plain text]) in copy order; the last one copied is the first card.
TEXT_CLIPS = [
    ("UTF8_STRING", "Meeting notes:\n- ship the clip panel\n- review the tray menu\n- plan the next release"),
    ("UTF8_STRING", "https://example.org/docs/getting-started"),
    ("UTF8_STRING", '{"name": "larkspurnote", "clips": [1, 2, 3], "pinned": false}'),
    ("UTF8_STRING", 'def greet(name):\n    return f"Hello, {name}!"\n\nprint(greet("panel"))'),
    ("UTF8_STRING", NEEDLE),
    ("UTF8_STRING", "<b>not bold</b> <img src=x onerror=alert(1)> shown as plain text"),
    ("text/html", "<p><b>Formatted</b> text with <i>emphasis</i></p>", "Formatted text with emphasis"),
    ("UTF8_STRING", "Quarterly numbers: 42, 17, 99 — all up"),
    ("text/uri-list", "file:///home/user/Documents/report.pdf\r\nfile:///home/user/Pictures/holiday.jpg\r\n"),
    ("UTF8_STRING", "http://localhost:8080/status"),
]

FOOTER_COUNT = "(() => { const f = document.querySelector('.footer .counts'); return f ? f.textContent : ''; })()"


def drive(page, images, clipboard, failures):
    url = page.call("GET", "/url")
    if url != "app://localhost/index.html":
        raise RuntimeError(f"automation drives {url}, not the panel")
    page.execute("window.__violations = [];"
                 "document.addEventListener('securitypolicyviolation',"
                 " (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));")
    page_until(page, "document.querySelector('.search-bar') !== null")

    copies = list(TEXT_CLIPS)
    copies[5:5] = [("image/png", images[0])]
    copies.append(("image/png", images[1]))
    for count, (target, payload, *text) in enumerate(copies, start=1):
        if target == "text/html":
            clipboard.copy_markup(OWNER, images[0].parent, payload, text[0])
        else:
            clipboard.copy(target, payload.read_bytes() if isinstance(payload, Path) else payload.encode())
        expected = f"{count} clip" if count == 1 else f"{count} clips"
        page_until(page, f"{FOOTER_COUNT}.startsWith({json.dumps(expected)})", 20)

    kinds = page.execute("return [...document.querySelectorAll('.clip-card .type-badge')].map((b) => b.textContent);")
    print("first cards:", kinds)
    if kinds[:2] != ["Image", "Text"]:
        failures.append(f"the newest clips are not first: {kinds}")
    # The thumbnail of the newest clip comes through the asset protocol.
    page_until(page, "(() => { const i = document.querySelector('.clip-card img.thumb');"
                    " return i && i.complete && i.naturalWidth > 0; })()", 20)
    escaped = page.execute("return [...document.querySelectorAll('.clip-text')]"
                           ".some((p) => p.textContent.includes('<img src=x'))"
                           " && document.querySelector('.clip-text b, .clip-text img') === null;")
    if not escaped:
        failures.append("clip text that looks like markup was not shown as text")
    card_width = page.execute("return getComputedStyle(document.querySelector('.clip-card')).width;")
    if card_width != "240px":
        failures.append(f"the style sheet did not apply: card width {card_width}")

    shot = ARTIFACTS / "panel-clips.png"
    shot.write_bytes(base64.b64decode(page.call("GET", "/screenshot")))
    print(f"screenshot: {shot}")

    # With a card selected and nothing focused, typing goes to the search field.
    page.execute("document.activeElement && document.activeElement.blur();")
    type_keys(page, "needle")
    if page.execute("return document.activeElement === document.querySelector('.search-field input');") is not True:
        failures.append("typing did not move the focus into the search field")
    page_until(page, f"{FOOTER_COUNT} === '1 clip'", 20)
    card_text = page.execute("return document.querySelector('.clip-card.selected .clip-text').textContent;")
    if card_text != NEEDLE:
        failures.append(f"the filtered card shows {card_text!r}")

    type_keys(page, "\ue007")  # Enter in the search field pastes the selected card
    deadline = time.monotonic() + PATIENCE
    outcome = None
    while outcome is None and time.monotonic() < deadline:
        toast = page.execute("const t = document.querySelector('.toast'); return t ? t.textContent : '';")
        if toast.startswith("Paste failed: not implemented"):
            outcome = "paste not built yet: " + toast
        elif toast:
            outcome = "failed: " + toast
        elif Clipboard.text() == NEEDLE:
            outcome = "pasted"
        else:
            time.sleep(0.1)  # the paste writes the clipboard after its own delay; nothing signals it
    print("enter:", outcome)
    if outcome is None or outcome.startswith("failed"):
        failures.append(f"Enter on the card: {outcome}")
    if outcome and outcome.startswith("paste not built"):
        if page.execute("return document.querySelectorAll('.clip-card.selected').length;") != 1:
            failures.append("the card is not selected")

    violations = page.execute("return window.__violations;")
    if violations:
        failures.append(f"content-policy violations: {violations}")


def main():
    data = data_dir(SOURCE)
    write_tray_only_settings(APP, data)
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="lk-panel-"))
    images = [work / "gradient.png", work / "plasma.png"]
    make_png(images[0], ["gradient:#0f7fff-#ffb000"])
    make_png(images[1], ["radial-gradient:#ffffff-#1f9d55"])

    failures = []
    clipboard = Clipboard()
    try:
        with app_session(APP) as page:
            try:
                drive(page, images, clipboard, failures)
            except Exception:
                show_state(page, data)
                raise
    finally:
        clipboard.close()

    crashes = data / "logs" / "crashes"
    reports = [p.name for p in crashes.glob("*.json")] if crashes.is_dir() else []
    if reports:
        failures.append(f"the page reported crashes: {reports}")
    if failures:
        print("panel_webdriver: FAILED\n" + "\n".join(failures), file=sys.stderr)
        return 1
    print("panel_webdriver: ok")
    return 0


sys.exit(main())
