#!/usr/bin/env python3
"""The screenshot overlay's commands in the real app on the test desktop, driven through WebKitWebDriver, with the
screen frozen through the screenshot hotkey by a fake grim found first on PATH (the real grab is area_selection's;
on a busy machine it can outlast its limit).

confirm_overlay_capture puts the page's picture on the clipboard, where xclip lists image/png among the targets and
reads the picture back pixel for pixel, hides the overlay and drops the frozen screen file.
On the overlay page itself, a drag, a rectangle drawn with the toolbar's tool and Enter leave a picture of the selected
size on the clipboard: the rectangle's red stroke on the frozen screen's pixels, which match the screen file
everywhere away from the rectangle (the page loaded the screen for export and flattened it in the engine).
switch_screenshot_to_recording prepares a recording of a region over a plain window of another program: the capture
frame window then lies above that window over the whole screen, yet a click inside the region reaches the window
below, and the screen shows that window's own pixels inside the region and around the frame's ring (without a
compositor a see-through window is painted opaque, so only its ring may be drawn).

Usage: overlay_commands.py APP PLAIN_WINDOW"""
import base64
import os
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from bridge_webdriver import (KEYS, PATIENCE, app_session, data_dir, make_png, poll_until,  # noqa: E402
                              show_state, wait_until, write_tray_only_settings)
from app_log import log_text  # noqa: E402
from checklist import Checklist  # noqa: E402
from screen import geometry, is_viewable, screen_pixels, stacking, visible_windows, windows_with_role  # noqa: E402

APP, PLAIN_WINDOW = sys.argv[1:3]
SOURCE = Path(os.environ["LK_SOURCE_DIR"])
BELOW_TITLE = "window below the frame"
BELOW_COLOUR = (0x2A, 0x9D, 0x8F)
# The frame may draw this far outside the region; everything further out belongs to the windows below.
RING = 3
OVERLAY = "app://localhost/screenshot-overlay.html"
# Window pixels, which are the screen file's pixels: the overlay covers the 1920 x 1080 screen at scale 1.
SELECTION = (300, 200, 700, 500)
RECTANGLE = (400, 300, 550, 400)
# The page's opacity at a screen pixel: a backdrop is opaque, the dim layer alone is not.
OPAQUE_AT = "return document.getElementById('canvas').getContext('2d').getImageData(arguments[0], arguments[1], 1, 1)" \
            ".data[3] === 255;"
# The grab writes the frozen screen to the file named last.
GRIM = """#!/bin/sh
for last; do :; done
exec cp "{screen}" "$last"
"""


class PlainWindow:
    """Another program's window of one colour, whose clicks are collected as they come."""

    def __init__(self, x, y, width, height):
        colour = "#" + "".join(f"{part:02x}" for part in BELOW_COLOUR)
        self.process = subprocess.Popen([PLAIN_WINDOW, BELOW_TITLE, colour, str(width), str(height), str(x), str(y)],
                                        stdout=subprocess.PIPE, text=True)
        self.lines = []
        threading.Thread(target=self._collect, daemon=True).start()
        wait_until(lambda: "ready" in self.lines, PATIENCE, "the plain window")
        self.id = wait_until(lambda: visible_windows(BELOW_TITLE), PATIENCE, "the plain window on screen")[0]

    def _collect(self):
        for line in self.process.stdout:
            self.lines.append(line.strip())

    def clicks(self):
        return [line for line in self.lines if line.startswith("click ")]

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=PATIENCE)


class OverlayCheck(Checklist):
    def __init__(self, page, work, data):
        super().__init__()
        self.page = page
        self.work = work
        self.data = data

    def log_count(self, text):
        return log_text(self.data).count(text)

    def freeze_screen(self):
        """Presses the screenshot hotkey and waits for the grab and the overlay."""
        grabs = self.log_count("capture_full_screen OK")
        subprocess.run(["xdotool", "key", "shift+ctrl+a"], check=True, timeout=PATIENCE)
        wait_until(lambda: self.log_count("capture_full_screen OK") > grabs, PATIENCE, "the grab")
        return wait_until(lambda: windows_with_role("screenshot-overlay"), PATIENCE, "the screenshot overlay")[0]

    # ---- confirm ---------------------------------------------------------------------------------------------------

    def clipboard(self, target):
        return subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], capture_output=True,
                              timeout=PATIENCE).stdout

    def confirm(self):
        overlay = self.freeze_screen()
        picture = self.work / "selection.png"
        make_png(picture, ["gradient:#c02040-#20c0a0", "-depth", "8"], "240x160")
        answer = self.page.invoke("confirm_overlay_capture", {
            "data": base64.b64encode(picture.read_bytes()).decode(), "width": 240, "height": 160,
            "openEditor": False})
        self.expect("confirm_overlay_capture answers null", answer == ("ok", None), answer)

        targets = self.clipboard("TARGETS").decode(errors="replace").split()
        self.expect("the clipboard offers image/png", "image/png" in targets, targets)
        read_back = self.work / "read-back.png"
        read_back.write_bytes(self.clipboard("image/png"))
        differing = subprocess.run(["compare", "-metric", "AE", str(picture), str(read_back), "null:"],
                                   capture_output=True, text=True, timeout=PATIENCE).stderr.strip()
        self.expect("the clipboard holds the picture, pixel for pixel", differing == "0", differing)

        hidden = poll_until(lambda: not is_viewable(overlay))
        self.expect("the overlay is hidden", hidden)
        left = sorted(path.name for path in (self.data / "screenshots-tmp").glob("screenshot-*.png"))
        self.expect("the frozen screen file is gone", not left, left)

    # ---- annotate and confirm on the page --------------------------------------------------------------------------

    def annotated_selection(self):
        first_window = self.page.call("GET", "/window")
        overlay = self.freeze_screen()
        self.page.switch_to_page(OVERLAY)
        wait_until(lambda: self.page.execute(OPAQUE_AT, 10, 10), PATIENCE, "the frozen screen on the overlay page")
        left, top, right, bottom = SELECTION
        self.page.drag([(left, top), ((left + right) // 2, (top + bottom) // 2), (right, bottom)])
        wait_until(lambda: self.page.execute("return !document.getElementById('toolbar').hidden;"), PATIENCE,
                   "the toolbar of the edit phase")
        self.page.click("[data-tool='rect']")
        self.page.drag([RECTANGLE[:2], RECTANGLE[2:]])
        earlier = self.clipboard("image/png")  # the picture the command's own confirm left there
        self.page.press(KEYS["Enter"])

        picture = self.work / "annotated.png"
        picture.write_bytes(wait_until(lambda: (lambda got: got != earlier and got)(self.clipboard("image/png")),
                                       PATIENCE, "a new picture on the clipboard"))
        size = subprocess.run(["identify", "-format", "%m %wx%h", str(picture)], capture_output=True, text=True,
                              timeout=PATIENCE).stdout
        width, height = right - left, bottom - top
        self.expect("the clipboard holds a PNG of the selected size", size == f"PNG {width}x{height}", size)

        # The rectangle in the picture's own pixels; the stroke lies on its edges.
        x1, y1, x2, y2 = (RECTANGLE[0] - left, RECTANGLE[1] - top, RECTANGLE[2] - left, RECTANGLE[3] - top)
        stroke = [pixel(picture, x, y) for x, y in ((x1, (y1 + y2) // 2), (x2, (y1 + y2) // 2),
                                                    ((x1 + x2) // 2, y1), ((x1 + x2) // 2, y2))]
        self.expect("the rectangle's edges are red", all(colour == (255, 0, 0) for colour in stroke), stroke)
        cover = ["-fill", "black", "-draw", f"rectangle {x1 - 6},{y1 - 6} {x2 + 6},{y2 + 6}"]
        expected, got = self.work / "expected.png", self.work / "got.png"
        subprocess.run(["convert", str(self.work / "screen.png"), "-crop", f"{width}x{height}+{left}+{top}",
                        "+repage", *cover, str(expected)], check=True, timeout=PATIENCE)
        subprocess.run(["convert", str(picture), *cover, str(got)], check=True, timeout=PATIENCE)
        differing = subprocess.run(["compare", "-metric", "AE", str(expected), str(got), "null:"],
                                   capture_output=True, text=True, timeout=PATIENCE).stderr.strip()
        self.expect("away from the rectangle the picture is the frozen screen's region", differing == "0", differing)
        hidden = poll_until(lambda: not is_viewable(overlay))
        self.expect("the overlay is hidden after the confirm", hidden)
        self.page.call("POST", "/window", {"handle": first_window})

    # ---- the recording frame ---------------------------------------------------------------------------------------

    def recording_frame(self, below):
        x, y, width, height = geometry(below.id)
        region = {"x": x + 150, "y": y + 100, "width": 300, "height": 200}
        self.freeze_screen()
        answer = self.page.invoke("switch_screenshot_to_recording", region)
        self.expect("switch_screenshot_to_recording answers null", answer == ("ok", None), answer)
        frame = wait_until(lambda: windows_with_role("capture-frame-overlay"), PATIENCE, "the capture frame")[0]
        controls = wait_until(lambda: windows_with_role("recording-controls"), PATIENCE, "the recording controls")[0]

        self.expect("the frame covers the screen", geometry(frame) == (0, 0, 1920, 1080), geometry(frame))
        order = stacking()
        self.expect("the frame lies above the plain window",
                    int(frame) in order and order.index(int(frame)) > order.index(int(below.id)), order)
        left, top, right, bottom = grown(region, 12)
        cx, cy, cw, ch = geometry(controls)
        self.expect("the controls leave the region's surroundings free",
                    cx >= right or cx + cw <= left or cy >= bottom or cy + ch <= top, (cx, cy, cw, ch))

        # A click through the frame.
        inside = (region["x"] + 40, region["y"] + 30)
        subprocess.run(["xdotool", "mousemove", "--sync", *map(str, inside), "click", "1"], check=True,
                       timeout=PATIENCE)
        clicks = poll_until(below.clicks)
        self.expect("a click inside the region reaches the window below", clicks == [f"click {inside[0]} {inside[1]}"],
                    clicks)

        # Only the ring may differ from the window below; the page draws the ring once it has loaded, so the screen
        # is looked at until everything else shows the window below.
        clean = poll_until(lambda: off_colour_pixels(region) is None)
        self.expect("the screen shows the window below inside the region and around the ring", clean,
                    None if clean else off_colour_pixels(region))


def grown(region, by):
    """The region grown by `by` pixels on every side, as (left, top, right, bottom) with right and bottom outside."""
    return (region["x"] - by, region["y"] - by, region["x"] + region["width"] + by,
            region["y"] + region["height"] + by)


def off_colour_pixels(region):
    """The pixels around the region, up to 12 pixels out and apart from the ring, that do not show the window
    below: a count by place and a few examples."""
    width, _height, pixels = screen_pixels()
    inner, outer = grown(region, 0), grown(region, 12)
    ring = grown(region, RING)
    counts, examples = {"inside": 0, "around": 0}, []
    for y in range(outer[1], outer[3]):
        for x in range(outer[0], outer[2]):
            in_region = inner[0] <= x < inner[2] and inner[1] <= y < inner[3]
            if not in_region and ring[0] <= x < ring[2] and ring[1] <= y < ring[3]:
                continue  # on the ring
            offset = 3 * (y * width + x)
            colour = tuple(pixels[offset:offset + 3])
            if colour != BELOW_COLOUR:
                counts["inside" if in_region else "around"] += 1
                if len(examples) < 4:
                    examples.append(((x, y), "#" + bytes(colour).hex()))
    return (counts, examples) if any(counts.values()) else None


def pixel(path, x, y):
    """The colour (red, green, blue) of one pixel of a picture."""
    fx = ",".join(f"%[fx:round(255*p{{{x},{y}}}.{channel})]" for channel in "rgb")
    shown = subprocess.run(["convert", str(path), "-format", fx, "info:"], capture_output=True, text=True,
                           check=True, timeout=PATIENCE).stdout
    return tuple(int(part) for part in shown.split(","))


def install_grim(work):
    # Varied along both axes, so that a picture shifted by a pixel either way differs from the screen's region.
    subprocess.run(["convert", "-size", "1920x1080", "gradient:#404040-#c0c0c0", "(", "-size", "1920x1080",
                    "pattern:checkerboard", ")", "-compose", "multiply", "-composite", "-depth", "8",
                    "-define", "png:exclude-chunk=all", f"PNG24:{work / 'screen.png'}"], check=True, timeout=PATIENCE)
    bin_dir = work / "bin"
    bin_dir.mkdir()
    (bin_dir / "grim").write_text(GRIM.format(screen=work / "screen.png"))
    (bin_dir / "grim").chmod(0o755)
    os.environ["PATH"] = f"{bin_dir}:{os.environ['PATH']}"


def main():
    data = data_dir(SOURCE)
    write_tray_only_settings(APP, data)
    below = PlainWindow(1100, 500, 600, 400)
    try:
        with tempfile.TemporaryDirectory(prefix="lk-overlay-") as work_dir:
            work = Path(work_dir)
            install_grim(work)
            with app_session(APP) as page:
                check = OverlayCheck(page, work, data)
                try:
                    wait_until(lambda: check.log_count("[Screenshot] Hotkey registered successfully"), PATIENCE,
                               "the start-up hotkeys")
                    check.confirm()
                    check.annotated_selection()
                    check.recording_frame(below)
                except Exception:
                    show_state(page, data)
                    raise
    finally:
        below.close()
    return check.verdict("overlay_commands")


sys.exit(main())
