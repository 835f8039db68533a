#!/usr/bin/env python3
"""The recording and scroll-capture pages in the real app on the test desktop, driven as a person would: the
recording hotkey, a drag on the frozen screen and Start in the bar; the frame page then paints the red ring just
around the region, and the screen shows that ring, the desktop inside it, in the gap and everywhere else. Stop two
seconds later leaves a file in recordings that ffprobe reads and opens the video preview. The scroll-capture hotkey
and a drag close the overlay, and nothing else opens.

Usage: recording_pages.py APP"""
import json
import os
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from app_log import log_text, wait_until  # noqa: E402
from bridge_webdriver import PATIENCE, app_session, data_dir, poll_until, show_state  # noqa: E402
from bridge_webdriver import write_tray_only_settings  # noqa: E402
from checklist import Checklist  # noqa: E402
from screen import geometry, screen_pixels, windows_with_role  # noqa: E402

APP = sys.argv[1]
SOURCE = Path(os.environ["LK_SOURCE_DIR"])
DESKTOP = (0x33, 0x66, 0x99)
RED = (0xFF, 0x3B, 0x30)
# The region dragged on the recording overlay, in screen pixels (the test screen is not scaled).
REGION = (400, 300, 400, 200)
LENGTH = 2  # seconds of recording
# How long the scroll-capture refusal may take to arrive after the overlay has closed, with room to spare.
REFUSAL_WAIT = 3
FRAME = "capture-frame-overlay"
# The frame page's canvas at the given points, as [r, g, b] each.
RING_PIXELS = """
const context = document.getElementById('frame').getContext('2d');
return arguments[0].map(([x, y]) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3)));"""


def page_ready(page, url, condition, what):
    page.switch_to_page(url)
    return wait_until(DATA, lambda: page.execute(f"return document.readyState === 'complete' && ({condition});"),
                      PATIENCE, what)


def press_until_shown(keys, role, failed_line):
    """Presses the hotkey until its overlay is on screen. Its screen grab has a time limit that a busy machine can
    outrun; the task logs that and the press is repeated."""
    pressed = 0
    for attempt in range(1, 4):
        subprocess.run(["xdotool", "key", keys], check=True, timeout=PATIENCE)
        pressed += 1
        wait_until(DATA, lambda: windows_with_role(role) or log_text(DATA).count(failed_line) >= attempt,
                   PATIENCE, f"the {role} window")
        if windows_with_role(role):
            return True
    return False


def drag_closing(page, points):
    """A drag whose release closes the window it is made in; the driver then has no window left to end it in."""
    try:
        page.drag(points)
    except RuntimeError as error:
        if "no such window" not in str(error):
            raise


def pixel(shot, x, y):
    width, _, data = shot
    at = 3 * (y * width + x)
    return tuple(data[at:at + 3])


def near(colour, wanted, slack=8):
    return all(abs(a - b) <= slack for a, b in zip(colour, wanted))


class RecordingPagesCheck(Checklist):
    def record(self, page):
        self.page = page
        x, y, w, h = REGION
        shown = press_until_shown("shift+ctrl+r", "recording-overlay", "[Recording] selection failed: ")
        self.expect("the recording hotkey shows the overlay", shown)
        if not shown:
            return
        # The region goes in picture pixels whether or not the frozen screen is drawn yet.
        page_ready(page, "app://localhost/recording-overlay.html", "true", "the recording overlay")
        drag_closing(page, [(x, y), (x + w // 2, y + h // 2), (x + w, y + h)])
        controls = poll_until(lambda: windows_with_role("recording-controls"))
        self.expect("releasing the drag opens the recording bar", controls and not windows_with_role("recording-overlay"))
        if not controls:
            return
        page_ready(page, "app://localhost/recording-controls.html", "true", "the recording bar")
        before = set((DATA / "recordings").glob("*.mp4"))
        page.click("#startBtn")
        recording = poll_until(lambda: page.execute("return !document.getElementById('recordingControls').hidden;"))
        self.expect("Start switches the bar to recording", recording)
        if not recording:
            return
        self.frame_and_desktop()
        time.sleep(LENGTH)
        page.click("#stopBtn")
        made = poll_until(lambda: set((DATA / "recordings").glob("*.mp4")) - before)
        self.expect("Stop leaves a file in recordings", made, sorted(before))
        for path in made or ():
            self.expect("ffprobe reads the recording", poll_until(lambda: probe_ok(path)), path)
        self.expect("the video preview opens", poll_until(lambda: windows_with_role("video-preview")))

    def frame_and_desktop(self):
        x, y, w, h = REGION
        # The ring is two pixels wide, one pixel clear of the region, on every side.
        ring = [(x - 3, y + h // 2), (x - 2, y + h // 2), (x + w + 1, y + h // 2), (x + w // 2, y - 3),
                (x + w // 2, y + h + 2)]
        home = self.page.call("GET", "/window")
        self.page.switch_to_page("app://localhost/capture-frame-overlay.html")
        painted = poll_until(lambda: (lambda got: got if all(near(p, RED) for p in got) else None)(
            [tuple(p) for p in self.page.execute(RING_PIXELS, ring)]))
        self.page.call("POST", "/window", {"handle": home})
        self.expect("the frame page paints the red ring around the region", painted, painted)
        # Points of the desktop no other window covers (the bar, the panel the driver may have shown).
        others = [geometry(window) for window in visible_windows() if window not in windows_with_role(FRAME)]
        free = lambda p: not any(left <= p[0] < left + width and top <= p[1] < top + height
                                 for left, top, width, height in others)
        inside = [p for p in ((x + w // 2, y + h // 2), (x + 2, y + 2), (x + w - 3, y + 2), (x + 2, y + h - 3)) if free(p)]
        elsewhere = [p for p in ((40, 1040), (1880, 1040), (1880, 150), (x - 20, y + h // 2), (x + w + 20, y)) if free(p)]
        # The pixel between the ring and the region, on every side.
        gap = [p for p in ((x - 1, y + h // 2), (x + w, y + h // 2), (x + w // 2, y - 1), (x + w // 2, y + h)) if free(p)]
        on_screen = [p for p in ring if free(p)]
        # The page has drawn the ring; the screen shows it once the window is painted.
        shot = poll_until(lambda: (lambda grab: grab if all(near(pixel(grab, *p), RED) for p in on_screen) else None)(
            screen_pixels())) or screen_pixels()
        self.expect("the screen shows the red ring around the region",
                    on_screen and all(near(pixel(shot, *p), RED) for p in on_screen),
                    [pixel(shot, *p) for p in on_screen])
        self.expect("inside the region the desktop shows", inside and all(near(pixel(shot, *p), DESKTOP) for p in inside),
                    [pixel(shot, *p) for p in inside])
        self.expect("between the ring and the region the desktop shows",
                    gap and all(near(pixel(shot, *p), DESKTOP) for p in gap), [pixel(shot, *p) for p in gap])
        self.expect("elsewhere the desktop shows", elsewhere and all(near(pixel(shot, *p), DESKTOP) for p in elsewhere),
                    [pixel(shot, *p) for p in elsewhere])

    def scroll_capture(self, page):
        shown = press_until_shown("shift+ctrl+s", "scroll-capture-overlay", "[ScrollCapture] Screen capture failed: ")
        self.expect("the scroll-capture hotkey shows the overlay", shown)
        if not shown:
            return
        page_ready(page, "app://localhost/scroll-capture-overlay.html", "true", "the scroll-capture overlay")
        before = set(visible_windows())
        drag_closing(page, [(300, 200), (500, 400), (900, 700)])
        self.expect("releasing the drag closes the overlay",
                    poll_until(lambda: not windows_with_role("scroll-capture-overlay")))
        # Nothing announces the refusal that follows: it goes to a page that is gone. Watch the screen for a while.
        deadline = time.monotonic() + REFUSAL_WAIT
        opened = set()
        while time.monotonic() < deadline and not opened:
            opened = set(visible_windows()) - before
            time.sleep(0.2)
        self.expect("nothing else opens", not opened, [window_role(window) for window in opened])


def visible_windows():
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "."], capture_output=True, text=True,
                          timeout=PATIENCE).stdout.split()


def window_role(window):
    return subprocess.run(["xprop", "-id", window, "WM_WINDOW_ROLE"], capture_output=True, text=True,
                          timeout=PATIENCE).stdout.strip()


def probe_ok(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name",
                           "-of", "json", str(path)], capture_output=True, text=True, timeout=PATIENCE)
    return done.returncode == 0 and json.loads(done.stdout or "{}").get("streams")


DATA = data_dir(SOURCE)


def main():
    write_tray_only_settings(APP, DATA)
    subprocess.run(["xsetroot", "-solid", "#{:02x}{:02x}{:02x}".format(*DESKTOP)], check=True, timeout=PATIENCE)
    check = RecordingPagesCheck()
    with app_session(APP) as page:
        try:
            wait_until(DATA, lambda: "[ScrollCapture] Hotkey registered successfully" in log_text(DATA),
                       PATIENCE, "the start-up hotkeys")
            check.record(page)
            check.scroll_capture(page)
        except Exception:
            show_state(page, DATA)
            raise
    return check.verdict("recording_pages")


sys.exit(main())
