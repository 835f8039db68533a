#!/usr/bin/env python3
"""An image owner that stops answering part-way through its transfer, in the real application: the watcher takes it
for a stalled owner (not for an empty clipboard), does not read it again while it holds the clipboard, and stores the
next copied image.
Usage: clipboard_stall.py APP STALLED_OWNER"""
import contextlib
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
import app_log  # noqa: E402
import bridge_webdriver  # noqa: E402

APP, STALLED_OWNER = sys.argv[1], sys.argv[2]
DATA = bridge_webdriver.data_dir(os.environ["LK_SOURCE_DIR"])
DB = os.path.join(DATA, "larkspurnote.db")
WORK = tempfile.mkdtemp(prefix="lk-stall.")
STALLED = "the clipboard owner stopped answering"


def log_text():
    return app_log.log_text(DATA)


def wait_until(condition, seconds, what):
    return app_log.wait_until(DATA, condition, seconds, what)


def image_rows():
    if not os.path.exists(DB):
        return []
    with contextlib.closing(sqlite3.connect(f"file:{DB}?mode=ro", uri=True)) as db:
        return db.execute("SELECT id, image_data FROM clips WHERE content_type = 'image' ORDER BY id").fetchall()


def main():
    os.makedirs(DATA, mode=0o700, exist_ok=True)
    with open(os.path.join(DATA, "settings.json"), "w") as out:
        json.dump({"hotkey": "CmdOrCtrl+Shift+V", "max_clips": 500, "tray_only": True}, out)
    app = subprocess.Popen([APP], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    owner = None
    try:
        wait_until(lambda: "clipboard is empty" in log_text(), 60, "the watcher's first poll")

        print("== an owner that stops part-way through its image")
        start = len(log_text())
        owner = subprocess.Popen([STALLED_OWNER], stdout=subprocess.PIPE, text=True)
        assert owner.stdout.readline().strip() == "ready", "the stalled owner did not start"
        wait_until(lambda: STALLED in log_text()[start:], 60, "the stalled owner to be noticed")
        time.sleep(3)  # several rounds of the watcher
        since = log_text()[start:]
        assert since.count(STALLED) == 1, f"the stalled owner was read again without a change:\n{since[-2000:]}"
        assert "clipboard is empty" not in since, "a stalled transfer was taken for an empty clipboard"
        assert app.poll() is None, "the application ended"
        print("  noticed once, not taken for an empty clipboard")

        print("== the next copied image is stored")
        png = os.path.join(WORK, "next.png")
        subprocess.run(["convert", "-size", "64x48", "gradient:green-yellow", f"PNG32:{png}"], check=True)
        with open(png, "rb") as image:
            png_bytes = image.read()
        before = len(image_rows())
        subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", png], check=True)
        wait_until(lambda: len(image_rows()) > before, 30, "the next image's row")
        assert image_rows()[-1][1] == png_bytes, "the stored image differs from the copied one"
        print("  stored intact")
    finally:
        if owner and owner.poll() is None:
            owner.terminate()
            owner.wait(timeout=10)
        app.terminate()
        app.wait(timeout=20)
    print("clipboard stall ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
