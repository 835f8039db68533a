#!/usr/bin/env python3
"""The settings page in Japanese, Arabic and Thai in the real engine, in the page harness: every character of the
page's texts has a font on the test desktop, so none is drawn as a box, and a screenshot of each is left in
test-artifacts/ under the build folder for review."""
import base64
import json
import os
import subprocess
import sys
import tempfile
import unicodedata
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, app_session, wait_until  # noqa: E402
from screen import activate, wait_for_window  # noqa: E402

LOCALES = ["ja-JP", "ar-EG", "th-TH"]
SETTINGS = "app://localhost/settings.html"
TITLE = "Larkspurnote Settings"
ARTIFACTS = Path(os.environ.get("LK_BUILD_DIR", tempfile.gettempdir())) / "test-artifacts"
INIT_LOGS = """
const done = arguments[arguments.length - 1];
fw.invoke('harness_calls').then((calls) => done(calls.filter((c) => c.window === 'settings' &&
  c.command === 'record_frontend_log' && c.args.message === 'init complete').length));
"""
SETTLED = ("const done = arguments[arguments.length - 1];"
           "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));")
# What is never drawn as a glyph of its own: spaces, line breaks and direction marks.
UNDRAWN = {"Zs", "Zl", "Zp", "Cc", "Cf"}


def covered_code_points():
    """Every code point some installed font has a glyph for, as fontconfig's character sets list them."""
    listed = subprocess.run(["fc-list", "--format", "%{charset}\n"], capture_output=True, text=True, check=True,
                            timeout=PATIENCE)
    ranges = []
    for part in listed.stdout.split():
        first, _, last = part.partition("-")
        ranges.append((int(first, 16), int(last or first, 16)))
    return ranges


def without_font(text, ranges):
    missing = set()
    for char in set(text):
        if unicodedata.category(char) in UNDRAWN:
            continue
        code = ord(char)
        if not any(first <= code <= last for first, last in ranges):
            missing.add(f"{char} U+{code:04X}")
    return sorted(missing)


def scenario_in(locale, base, folder):
    """The settings scenario with the stored language set to `locale`."""
    scenario = json.loads(Path(base).read_text())
    scenario["commands"]["get_settings"]["answers"][0]["ok"]["language"] = locale
    path = Path(folder) / f"settings-{locale}.json"
    path.write_text(json.dumps(scenario))
    return str(path)


def show_in(session, locale):
    """Loads the settings page in `locale` and waits until it has finished loading in it."""
    session.switch_to_page(SETTINGS)
    activate(wait_for_window(f"^{TITLE}$", "the settings window on screen"))
    wait_until(lambda: session.execute_async(INIT_LOGS) >= 1, PATIENCE, "the settings page to load")
    before = session.execute_async(INIT_LOGS)
    session.execute("localStorage.setItem('larkspurnote-locale', arguments[0]);", locale)
    session.call("POST", "/refresh", {})
    wait_until(lambda: session.execute_async(INIT_LOGS) > before, PATIENCE, f"the settings page to load in {locale}")
    lang = session.execute("return document.documentElement.lang;")
    if lang != locale:
        raise AssertionError(f"the page is in {lang!r}, not {locale}")
    session.execute_async(SETTLED)


def main(app, base_scenario):
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    ranges = covered_code_points()
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        for locale in LOCALES:
            with app_session(app, ["--scenario", scenario_in(locale, base_scenario, folder),
                                   "--open", "settings"]) as session:
                show_in(session, locale)
                shot = ARTIFACTS / f"settings-{locale}.png"
                shot.write_bytes(base64.b64decode(session.call("GET", "/screenshot")))
                missing = without_font(session.execute("return document.body.textContent;"), ranges)
                print(f"{'ok  ' if not missing else 'FAIL'} {locale}: every character has a font ({shot})")
                if missing:
                    failures.append(f"{locale} has no font for {', '.join(missing[:20])}")
    if failures:
        print("settings_scripts: FAILED: " + "; ".join(failures), file=sys.stderr)
        return 1
    print("settings_scripts: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
