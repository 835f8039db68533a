#!/usr/bin/env python3
"""The real application's panel in the language set for it: with the language setting de-DE (or ja-JP), the search
placeholder and the filter labels read in German (or Japanese). Usage: panel_language.py APP [LOCALE]"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, app_session  # noqa: E402

APP = sys.argv[1]
IDENTIFIER = json.load(open(os.path.join(os.environ["LK_SOURCE_DIR"], "config/app.json")))["identifier"]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], IDENTIFIER)
LOCALE = sys.argv[2] if len(sys.argv) > 2 else "de-DE"
EXPECTED = {
    "de-DE": {"lang": "de-DE", "placeholder": "Suchen...",
              "filters": ["Einfacher Text", "Formatiert", "Bild", "Datei", "Angeheftet"]},
    "ja-JP": {"lang": "ja-JP", "placeholder": "検索...",
              "filters": ["プレーンテキスト", "書式付き", "画像", "ファイル", "ピン留め済み"]},
}[LOCALE]

# Answers once the panel shows the locale's texts, or at the deadline with whatever it shows.
READ_TEXTS = """
const [locale, deadline, done] = arguments;
const read = () => ({
  lang: document.documentElement.lang,
  placeholder: document.querySelector('.search-field input')?.placeholder ?? null,
  filters: [...document.querySelectorAll('.filters .filter')].map((button) => button.textContent),
});
const started = Date.now();
(function poll() {
  const texts = read();
  const switched = texts.lang === locale && texts.placeholder !== 'Search...';
  if (switched || Date.now() - started > deadline) done(texts); else setTimeout(poll, 100);
})();
"""


def write_settings():
    os.makedirs(DATA, mode=0o700, exist_ok=True)
    with open(os.path.join(DATA, "settings.json"), "w") as out:
        json.dump({"hotkey": "CmdOrCtrl+Shift+V", "max_clips": 500, "tray_only": True, "language": LOCALE}, out)


def main():
    write_settings()
    with app_session(APP) as session:
        assert session.call("GET", "/url") == "app://localhost/index.html"
        got = session.execute_async(READ_TEXTS, LOCALE, PATIENCE * 1000)
    print(json.dumps(got, indent=1, ensure_ascii=False))
    failures = [f"{name}: {got.get(name)!r}, expected {want!r}" for name, want in EXPECTED.items()
                if got.get(name) != want]
    if failures:
        print("panel_language: FAILED\n" + "\n".join(failures), file=sys.stderr)
        return 1
    print("panel_language: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
