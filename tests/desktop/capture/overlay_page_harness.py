#!/usr/bin/env python3
"""The screenshot overlay page in the real engine, in the page harness: the frozen screen comes from a picture in
the screenshots folder of the asset scope, loaded for export (the canvas stays readable); a mosaic drawn across it
copies whole blocks, each of one colour, on the block grid of the picture's scale; with that scale a single-point
brush dot is the stroke width times the scale across, and a mosaic shape without a pixelated source draws nothing;
the page keeps to its content security policy and finds every text.

The picture is twice the window's size, so a window pixel is two picture pixels.

Usage: overlay_page_harness.py PAGE_HARNESS"""
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from bridge_webdriver import PATIENCE, data_dir, wait_until  # noqa: E402
from harness_check import HarnessCheck, run_check  # noqa: E402
from screen import activate, windows_with_role  # noqa: E402

SOURCE = Path(os.environ["LK_SOURCE_DIR"])
OVERLAY = "app://localhost/screenshot-overlay.html"
WINDOW = (800, 600)
SCALE = 2
PICTURE = (WINDOW[0] * SCALE, WINDOW[1] * SCALE)
GREY = 128  # the picture's left half; its right half is a checkerboard, so no block of it is of one colour
BLOCK = 12 * SCALE
STROKE = 3  # the page's default stroke width

CANVAS = "document.getElementById('canvas')"
# The window pixel at the picture's top left as the page shows it, once the backdrop is in at the picture's size.
BACKDROP = f"""
const canvas = {CANVAS};
if (canvas.width !== arguments[0] || canvas.height !== arguments[1]) return null;
return Array.from(canvas.getContext('2d').getImageData(4, 4, 1, 1).data);"""
# Per block of the grid: whether all its pixels on the page's canvas are of one colour.
UNIFORM = f"""
const [blocks, size] = arguments;
const context = {CANVAS}.getContext('2d');
return blocks.map(([gx, gy]) => {{
  const data = context.getImageData(gx * size, gy * size, size, size).data;
  for (let i = 4; i < data.length; i += 4) {{
    if (data[i] !== data[0] || data[i + 1] !== data[1] || data[i + 2] !== data[2]) return false;
  }}
  return true;
}});"""
# The shape model in this engine: a single-point brush dot on grey, and a mosaic shape without a source.
MODEL = """
const [scale, width, done] = arguments;
import(new URL('./editor-shapes.js', location.href).href).then((shapes) => {
  const size = 64;
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = size;
  const context = canvas.getContext('2d');
  const grey = () => { context.fillStyle = '#808080'; context.fillRect(0, 0, size, size); };
  grey();
  shapes.drawShape(context, {tool: 'mosaic', color: '#ff0000', width, points: [{x: 10, y: 10}, {x: 50, y: 40}]},
                   scale, {});
  const unchanged = context.getImageData(0, 0, size, size).data.every((v, i) => v === (i % 4 === 3 ? 255 : 128));
  grey();
  shapes.drawShape(context, {tool: 'brush', color: '#ff0000', width, points: [{x: 32, y: 32}]}, scale, {});
  const data = context.getImageData(0, 0, size, size).data;
  // Red over grey: the green channel falls from 128 to 0 with the share of the pixel the dot covers.
  let area = 0, left = size, right = -1, top = size, bottom = -1;
  for (let i = 0; i < size * size; i++) {
    const covered = 1 - data[4 * i + 1] / 128;
    area += covered;
    if (covered > 0.5) {
      const x = i % size, y = Math.floor(i / size);
      left = Math.min(left, x); right = Math.max(right, x); top = Math.min(top, y); bottom = Math.max(bottom, y);
    }
  }
  done({unchanged, across: right - left + 1, down: bottom - top + 1, areaDiameter: 2 * Math.sqrt(area / Math.PI)});
}, (error) => done({failed: String(error)}));"""


class OverlayCheck(HarnessCheck):
    def check(self):
        self.session.switch_to_page(OVERLAY)
        activate(wait_until(lambda: windows_with_role("screenshot-overlay"), PATIENCE, "the overlay window")[0])
        wait_until(lambda: self.run("return document.readyState === 'complete' && !!window.fw && "
                                    "[innerWidth, innerHeight];") == list(WINDOW), PATIENCE,
                   f"the overlay page in a {WINDOW[0]} x {WINDOW[1]} window")
        # As the application does once the window is on screen.
        self.run("fw.invoke('harness_emit', {target: 'screenshot-overlay', event: 'screenshot-overlay-show'});")
        shown = wait_until(lambda: self.run(BACKDROP, *PICTURE), PATIENCE, "the backdrop at the picture's size")
        # 35 % black over grey 128.
        self.expect("the backdrop loads for export and shows dimmed",
                    all(82 <= part <= 85 for part in shown[:3]) and shown[3] == 255, shown)

        # A selection over both halves, then a mosaic stroke along the checkerboard.
        self.session.drag([(100, 100), (400, 300), (750, 500)])
        wait_until(lambda: self.run("return !document.getElementById('toolbar').hidden;"), PATIENCE,
                   "the edit phase's toolbar")
        y, x_from, x_to = 250, 560, 700
        reach = max(STROKE * 6 * SCALE, BLOCK) / 2
        rows = range((y * SCALE - int(reach)) // BLOCK, (y * SCALE + int(reach)) // BLOCK + 1)
        inner = [[gx, gy] for gy in rows for gx in range(x_from * SCALE // BLOCK + 1, x_to * SCALE // BLOCK)]
        before = self.run(UNIFORM, inner, BLOCK)
        self.expect("the checkerboard blocks differ inside before the mosaic", not any(before), before)
        self.session.click("[data-tool='mosaic']")
        self.session.drag([(x_from, y), ((x_from + x_to) // 2, y), (x_to, y)])
        after = self.run(UNIFORM, inner, BLOCK)
        self.expect(f"every {BLOCK} px block the mosaic covers is of one colour on the grid", all(after), after)
        outside = [[gx, rows[0] - 2] for gx, _ in inner[:4]]
        self.expect("blocks away from the stroke keep the picture", not any(self.run(UNIFORM, outside, BLOCK)))

        model = self.session.execute_async(MODEL, SCALE, STROKE)
        self.expect("a mosaic shape without a source leaves the canvas unchanged", model.get("unchanged") is True,
                    model)
        dot = STROKE * SCALE
        self.expect(f"a single-point brush dot is {dot} px across at scale {SCALE}",
                    model.get("across") == dot and model.get("down") == dot
                    and abs(model.get("areaDiameter", 0) - dot) < 0.5, model)
        self.check_clean_page("overlay")


def fixture_picture(folder):
    """A grey left half and a checkerboard right half, at twice the window's size, in the screenshots folder."""
    folder.mkdir(parents=True, exist_ok=True)
    picture = folder / "screenshot-harness.png"
    half = f"{PICTURE[0] // 2}x{PICTURE[1]}"
    subprocess.run(["convert", "-size", f"{PICTURE[0]}x{PICTURE[1]}", f"xc:rgb({GREY},{GREY},{GREY})",
                    "(", "-size", half, "pattern:checkerboard", ")", "-geometry", f"+{PICTURE[0] // 2}+0",
                    "-composite", "-depth", "8", "-define", "png:exclude-chunk=all", f"PNG24:{picture}"],
                   check=True, timeout=PATIENCE)
    return picture


def main(harness):
    picture = fixture_picture(data_dir(SOURCE) / "screenshots-tmp")
    scenario = {"commands": {
        "get_screenshot_path": {"answers": [{"ok": str(picture)}]},
        "record_frontend_log": {"answers": [{"ok": None}]},
        "record_frontend_crash": {"answers": [{"ok": None}]},
    }}
    with tempfile.TemporaryDirectory(prefix="lk-overlay-harness-") as work:
        path = Path(work) / "scenario.json"
        path.write_text(json.dumps(scenario))
        return run_check("overlay_page_harness", OverlayCheck, harness, str(path), ["screenshot-overlay"])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
