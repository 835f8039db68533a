#!/usr/bin/env python3
"""The recording and scroll-capture pages in the real engine, in the page harness: the capture frame paints no pixel
inside the region it is given and its ring just outside it; the scroll-capture overlay shows the frozen screen at
twice the window's size and sends a drag in picture pixels; every page keeps to its content security policy and
finds every text.

Usage: recording_pages_harness.py PAGE_HARNESS"""
import json
import os
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from bridge_webdriver import PATIENCE, data_dir, wait_until  # noqa: E402
from harness_check import HarnessCheck, run_check, write_sample_screenshot  # noqa: E402
from screen import activate, windows_with_role  # noqa: E402

SOURCE = Path(os.environ["LK_SOURCE_DIR"])
LABELS = ["scroll-capture-overlay", "capture-frame-overlay", "recording-overlay", "recording-controls",
          "scroll-capture-controls"]
PAGES = {label: f"app://localhost/{label}.html" for label in LABELS}
WINDOW = (800, 600)
SCALE = 2
REGION = {"x": 100, "y": 80, "w": 200, "h": 120}

# Per band of the frame page's canvas: how many of its pixels are painted (any alpha) and how many are red.
BANDS = """
const [bands] = arguments;
const canvas = document.getElementById('frame');
const context = canvas.getContext('2d');
return bands.map(([x, y, w, h]) => {
  const data = context.getImageData(x, y, w, h).data;
  let painted = 0, red = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i + 3] > 0) painted += 1;
    if (data[i + 3] > 200 && data[i] > 200 && data[i + 1] < 100 && data[i + 2] < 100) red += 1;
  }
  return {painted, red, of: w * h};
});"""


class RecordingPagesCheck(HarnessCheck):
    def drive(self, label):
        self.session.switch_to_page(PAGES[label])
        activate(wait_until(lambda: windows_with_role(label), PATIENCE, f"the {label} window")[0])
        wait_until(lambda: self.run("return document.readyState === 'complete';"), PATIENCE, f"{label} to load")

    def frame(self):
        self.drive("capture-frame-overlay")
        self.run("fw.invoke('harness_emit', {target: 'capture-frame-overlay', event: 'capture-frame-show', "
                 "payload: Object.assign({color: '#FF3B30'}, arguments[0])});", REGION)
        x, y, w, h = REGION["x"], REGION["y"], REGION["w"], REGION["h"]
        # The ring is 2 px wide with a 1 px gap: columns and rows x - 3 and x - 2 are red, x - 1 is clear.
        bands = {
            "inside": [x, y, w, h],
            "gap": [x - 1, y - 1, 1, h + 2],
            "left ring": [x - 3, y, 2, h],
            "top ring": [x - 3, y - 3, w + 6, 2],
            "right ring": [x + w + 1, y, 2, h],
            "bottom ring": [x - 3, y + h + 1, w + 6, 2],
            "beyond": [x - 10, y - 10, 6, h + 20],
        }
        counted = dict(zip(bands, wait_until(lambda: (lambda got: got if got[2]["red"] else None)(
            self.run(BANDS, list(bands.values()))), PATIENCE, "the frame on the canvas")))
        self.expect("the frame paints no pixel inside the region", counted["inside"]["painted"] == 0, counted["inside"])
        self.expect("a one-pixel gap stays clear around the region", counted["gap"]["painted"] == 0, counted["gap"])
        for side in ("left ring", "top ring", "right ring", "bottom ring"):
            self.expect(f"the {side} is red just outside the region", counted[side]["red"] == counted[side]["of"],
                        counted[side])
        self.expect("nothing is painted further out", counted["beyond"]["painted"] == 0, counted["beyond"])
        self.run("fw.invoke('harness_emit', {target: 'capture-frame-overlay', event: 'capture-frame-hide'});")
        wait_until(lambda: self.run(BANDS, [bands["left ring"]])[0]["painted"] == 0, PATIENCE, "the frame cleared")
        self.check_clean_page("capture frame")

    def scroll_overlay(self):
        self.drive("scroll-capture-overlay")
        wait_until(lambda: self.run("return document.getElementById('canvas').width;") == WINDOW[0] * SCALE,
                   PATIENCE, "the frozen screen at the picture's size")
        self.session.drag([(100, 50), (200, 100), (300, 150)])
        calls = wait_until(lambda: [call for call in self.run("return fw.invoke('harness_calls');")
                                    if call["command"] == "begin_scroll_capture"], PATIENCE, "the region sent")
        self.expect("the region goes in picture pixels", calls[0]["args"] == {"x": 200, "y": 100, "width": 400,
                                                                             "height": 200}, calls)
        self.check_clean_page("scroll-capture overlay")

    def check(self):
        self.frame()
        self.scroll_overlay()
        for label in ("recording-overlay", "recording-controls", "scroll-capture-controls"):
            self.drive(label)
            self.check_clean_page(label)


def main(harness):
    picture = write_sample_screenshot(data_dir(SOURCE) / "screenshots-tmp" / "recording-pages-harness.png",
                                      WINDOW[0] * SCALE, WINDOW[1] * SCALE)
    answers = {
        "get_screenshot_path": str(picture),
        "begin_scroll_capture": None,
        "close_scroll_capture_overlay": None,
        "prepare_screen_recording": None,
        "close_recording_overlay": None,
        "list_audio_devices": [],
        "system_audio_supported": False,
        "get_scroll_capture_status": {"is_capturing": False, "frame_count": 0, "total_height": 0, "width": 0,
                                      "elapsed_secs": 0, "scroll_direction": "unknown"},
        "record_frontend_log": None,
        "record_frontend_crash": None,
    }
    scenario = {"commands": {command: {"answers": [{"ok": value}]} for command, value in answers.items()}}
    with tempfile.TemporaryDirectory(prefix="lk-recording-pages-harness-") as work:
        path = Path(work) / "scenario.json"
        path.write_text(json.dumps(scenario))
        return run_check("recording_pages_harness", RecordingPagesCheck, harness, str(path), LABELS)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
