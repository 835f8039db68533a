#!/usr/bin/env python3
"""The screenshot editor page in the real engine, in the page harness: it keeps to its content security policy and
finds every text, shows its screenshot through the asset protocol without the recognition buttons, and a drawn
rectangle and Copy send a picture of the screenshot's size that the engine could export (a canvas tainted by the
asset protocol could not be).

Usage: screenshot_editor_harness.py PAGE_HARNESS SCENARIO"""
import base64
import os
import struct
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import data_dir, wait_until  # noqa: E402
from harness_check import HarnessCheck, run_check, scenario_with, write_sample_screenshot  # noqa: E402
from screen import activate, wait_for_window  # noqa: E402

EDITOR = "app://localhost/screenshot-editor.html"
SHOT_SIZE = (700, 460)
COPIES = ("const done = arguments[arguments.length - 1];"
          "fw.invoke('harness_calls').then((calls) => done(calls.filter((call) =>"
          " call.command === 'copy_screenshot_to_clipboard')));")


def png_size(data):
    """Width and height from a PNG's header, or None when it is no PNG."""
    raw = base64.b64decode(data)
    if raw[:8] != b"\x89PNG\r\n\x1a\n" or raw[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", raw[16:24])


class EditorCheck(HarnessCheck):
    def check(self):
        self.session.switch_to_page(EDITOR)
        activate(wait_for_window("^Screenshot Editor$"))
        # Until the screenshot has loaded the canvas has its default size.
        wait_until(lambda: self.run(f"return document.getElementById('canvas').width === {SHOT_SIZE[0]};"), 30,
                   "the screenshot")
        self.check_clean_page("editor at load")
        size = self.run("const c = document.getElementById('canvas'); return [c.width, c.height];")
        self.expect("the screenshot at its size", size == list(SHOT_SIZE), size)
        self.expect("no recognition buttons",
                    self.run("return !document.getElementById('ocrBtn') && !document.getElementById('translateBtn');"))

        self.session.click('[data-tool="rect"]')
        left, top = self.run("const r = document.getElementById('canvas').getBoundingClientRect();"
                             "return [Math.round(r.left), Math.round(r.top)];")
        self.session.drag([(left + 40, top + 40), (left + 100, top + 80), (left + 160, top + 120)])
        self.session.click("#copyBtn")
        copies = wait_until(lambda: self.session.execute_async(COPIES), 30, "the copy")
        sent = png_size(copies[0]["args"]["data"])
        self.expect("Copy sends the edited screenshot as a PNG of its size", sent == SHOT_SIZE, sent)
        self.check_clean_page("editor after the copy")


def main(harness, scenario):
    with tempfile.TemporaryDirectory() as work:
        shot = write_sample_screenshot(data_dir(os.environ["LK_SOURCE_DIR"]) / "screenshots-tmp" / "shot.png",
                                       *SHOT_SIZE)
        scenario = scenario_with(Path(scenario), {
            "get_screenshot_path": str(shot), "copy_screenshot_to_clipboard": None, "close_editor": None,
        }, Path(work))
        return run_check("screenshot_editor_harness", EditorCheck, harness, str(scenario), ["screenshot-editor"])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
