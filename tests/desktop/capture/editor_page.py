#!/usr/bin/env python3
"""The screenshot editor page in the real app on the test desktop, driven through WebKitWebDriver.

A fake grim found first on PATH freezes a made-up screen. A selection dragged on the overlay and confirmed with
"Edit in window" opens the editor on exactly that part of the picture (compare). A rectangle drawn there and Copy put
the annotated picture on the clipboard (xclip, compare) and close the editor window (xdotool finds none), and the
closed editor's capture file is gone from screenshots-tmp.

Usage: editor_page.py APP"""
import base64
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from bridge_webdriver import (PATIENCE, app_session, data_dir, make_png, poll_until, show_state,  # noqa: E402
                              wait_until, write_tray_only_settings)
from app_log import log_text  # noqa: E402
from checklist import Checklist  # noqa: E402
from screen import activate, windows_with_role  # noqa: E402

APP = sys.argv[1]
SOURCE = Path(os.environ["LK_SOURCE_DIR"])
OVERLAY = "app://localhost/screenshot-overlay.html"
EDITOR = "app://localhost/screenshot-editor.html"
# The selection, in screen pixels: the overlay covers the whole 1920 × 1080 screen at one pixel per pixel.
LEFT, TOP, WIDTH, HEIGHT = 400, 300, 320, 200
CANVAS_PNG = "return document.getElementById('canvas').toDataURL('image/png').split(',')[1];"
# The grab writes the frozen screen to the file it is given last.
GRIM = """#!/bin/sh
for last; do :; done
exec cp "{screen}" "$last"
"""


class EditorPageCheck(Checklist):
    def __init__(self, page, work, data):
        super().__init__()
        self.page = page
        self.work = work
        self.data = data

    def log_text(self):
        return log_text(self.data)

    def file(self, name, data):
        path = self.work / name
        path.write_bytes(base64.b64decode(data))
        return path

    def differing_pixels(self, first, second, fuzz="0%"):
        """compare's absolute-error count, or its complaint when it could not compare."""
        done = subprocess.run(["compare", "-metric", "AE", "-fuzz", fuzz, str(first), str(second), "null:"],
                              capture_output=True, text=True, timeout=PATIENCE)
        return done.stderr.strip()

    def grab(self):
        """The screenshot hotkey; answers the overlay window once the screen is frozen."""
        grabs = self.log_text().count("capture_full_screen OK")
        subprocess.run(["xdotool", "key", "shift+ctrl+a"], check=True, timeout=PATIENCE)
        wait_until(lambda: self.log_text().count("capture_full_screen OK") > grabs, PATIENCE, "the grab")
        return wait_until(lambda: windows_with_role("screenshot-overlay"), PATIENCE, "the overlay")[0]

    def select_and_edit(self):
        overlay = self.grab()
        activate(overlay)
        self.page.switch_to_page(OVERLAY)
        wait_until(lambda: self.page.execute("return document.getElementById('canvas').width;") == 1920, PATIENCE,
                   "the overlay's frozen screen")
        self.page.drag([(LEFT, TOP), (LEFT + WIDTH // 2, TOP + HEIGHT // 2), (LEFT + WIDTH, TOP + HEIGHT)])
        wait_until(lambda: not self.page.execute("return document.getElementById('toolbar').hidden;"), PATIENCE,
                   "the overlay's tool bar")
        self.page.click("#editorBtn")
        activate(wait_until(lambda: windows_with_role("screenshot-editor"), PATIENCE, "the editor window")[0])
        self.page.switch_to_page(EDITOR)
        # Until the capture has loaded the canvas has its default size.
        wait_until(lambda: self.page.execute("return document.getElementById('canvas').width;") == WIDTH, PATIENCE,
                   "the editor's picture")

    def shows_capture(self, screen):
        size = self.page.execute("const c = document.getElementById('canvas'); return [c.width, c.height];")
        self.expect("the editor shows a picture of the selection's size", size == [WIDTH, HEIGHT], size)
        expected = self.work / "expected.png"
        subprocess.run(["convert", str(screen), "-crop", f"{WIDTH}x{HEIGHT}+{LEFT}+{TOP}", "+repage", str(expected)],
                       check=True, timeout=PATIENCE)
        shown = self.file("shown.png", self.page.execute(CANVAS_PNG))
        # The engine may round a colour on its way through the canvas.
        differing = self.differing_pixels(expected, shown, fuzz="1%")
        self.expect("the editor shows the selected part of the screen", differing == "0", differing)
        return shown

    def copy_annotated(self, shown):
        capture = Path(self.page.invoke("get_screenshot_path", {})[1])
        self.expect("the capture is in screenshots-tmp", capture.parent == self.data / "screenshots-tmp"
                    and capture.exists(), str(capture))
        self.page.click('[data-tool="rect"]')
        box = self.page.execute("const r = document.getElementById('canvas').getBoundingClientRect();"
                                "return [r.left, r.top, r.width / document.getElementById('canvas').width];")
        at = lambda x, y: (round(box[0] + x * box[2]), round(box[1] + y * box[2]))
        self.page.drag([at(40, 40), at(120, 90), at(200, 140)])
        annotated = self.file("annotated.png", self.page.execute(CANVAS_PNG))
        self.expect("the rectangle is drawn", self.differing_pixels(shown, annotated) not in ("0", ""))
        self.page.click("#copyBtn")
        wait_until(lambda: not windows_with_role("screenshot-editor"), PATIENCE, "the editor to close")
        done = subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], capture_output=True,
                              timeout=PATIENCE)
        copied = self.work / "copied.png"
        copied.write_bytes(done.stdout)
        differing = self.differing_pixels(annotated, copied)
        self.expect("Copy puts the annotated picture on the clipboard", differing == "0", differing)
        self.expect("Copy closes the editor window", not windows_with_role("screenshot-editor"))
        poll_until(lambda: not capture.exists())
        self.expect("closing the editor removes its capture file", not capture.exists(), str(capture))


def install_grim(work):
    """A fake grim first on PATH that freezes a made-up screen; answers that screen's picture."""
    screen = work / "screen.png"
    make_png(screen, ["gradient:#2060ff-#ffc020", "-swirl", "200", "-depth", "8", "-define", "png:exclude-chunk=all"],
             "1920x1080")
    bin_dir = work / "bin"
    bin_dir.mkdir()
    (bin_dir / "grim").write_text(GRIM.format(screen=screen))
    (bin_dir / "grim").chmod(0o755)
    os.environ["PATH"] = f"{bin_dir}:{os.environ['PATH']}"
    return screen


def main():
    data = data_dir(SOURCE)
    write_tray_only_settings(APP, data)
    with tempfile.TemporaryDirectory(prefix="lk-editor-page-") as work_dir:
        work = Path(work_dir)
        screen = install_grim(work)
        with app_session(APP) as page:
            check = EditorPageCheck(page, work, data)
            try:
                wait_until(lambda: "[Screenshot] Hotkey registered successfully" in check.log_text(), PATIENCE,
                           "the start-up hotkeys")
                check.select_and_edit()
                shown = check.shows_capture(screen)
                check.copy_annotated(shown)
            except Exception:
                show_state(page, data)
                raise
    return check.verdict("editor_page")


sys.exit(main())
