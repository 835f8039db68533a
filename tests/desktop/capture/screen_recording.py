#!/usr/bin/env python3
"""A real screen recording in the real app on the test desktop, driven through WebKitWebDriver, with the real ffmpeg.

A prepared region is recorded for two seconds and stopped: the file is H.264 in yuv420p at 30 frames a second, the
region's size made even, with its index ahead of its data, and the video preview opens on it and plays it, showing
the file's length, until Escape closes it. The tray's Quit during a recording still leaves a file that ffprobe reads,
and so does a kill -9 of the app; neither leaves an ffmpeg behind.

Usage: screen_recording.py APP"""
import json
import os
import signal
import struct
import subprocess
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from bridge_webdriver import PATIENCE, app_session, data_dir, poll_until, show_state  # noqa: E402
from bridge_webdriver import write_tray_only_settings  # noqa: E402
from checklist import Checklist  # noqa: E402
from screen import windows_with_role  # noqa: E402
from status_notifier_watcher import FakeWatcher  # noqa: E402
from gi.repository import GLib  # noqa: E402

APP = sys.argv[1]
SOURCE = Path(os.environ["LK_SOURCE_DIR"])
REGION = {"x": 10, "y": 20, "width": 301, "height": 201}
# How much video each recording holds; the content is what is checked, not the timing.
LENGTH = 2
PREVIEW = "app://localhost/video-preview.html"
# The preview's status and length once the player has read the recording's header, or why it could not.
PREVIEW_SHOWN = """
const player = document.getElementById('player');
const status = document.getElementById('status').textContent;
const duration = document.getElementById('duration').textContent;
if (player.error || status.startsWith('Failed')) return {status, error: player.error && player.error.code};
return duration ? {status, duration} : null;"""


def probe(path):
    """The first video stream's fields as ffprobe reads them, or None when it cannot read the file."""
    done = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=codec_name,pix_fmt,r_frame_rate,width,height", "-of", "json", str(path)],
                          capture_output=True, text=True, timeout=PATIENCE)
    streams = json.loads(done.stdout or "{}").get("streams") if done.returncode == 0 else None
    return streams[0] if streams else None


def seconds(path):
    """The file's length in seconds as ffprobe reads it, or None."""
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", str(path)],
                          capture_output=True, text=True, timeout=PATIENCE)
    try:
        return float(done.stdout.strip())
    except ValueError:
        return None


def top_level_boxes(path):
    """The kinds of an MP4 file's top-level boxes, in file order."""
    kinds = []
    with open(path, "rb") as f:
        while len(header := f.read(8)) == 8:
            size, kind = struct.unpack(">I4s", header)
            kinds.append(kind.decode("latin-1"))
            if size == 0:
                break
            if size == 1:
                size = struct.unpack(">Q", f.read(8))[0] - 8
            f.seek(size - 8, os.SEEK_CUR)
    return kinds


def recorders(data):
    """(pid, parent pid) of each ffmpeg writing into this test's recordings folder."""
    listed = subprocess.run(["ps", "-eo", "pid=,ppid=,args="], capture_output=True, text=True,
                            timeout=PATIENCE).stdout
    folder = str(data / "recordings")
    found = []
    for line in listed.splitlines():
        pid, ppid, args = line.split(None, 2)
        if "ffmpeg" in args.split(" ", 1)[0] and folder in args:
            found.append((int(pid), int(ppid)))
    return found


class RecordingCheck(Checklist):
    def __init__(self, data):
        super().__init__()
        self.data = data

    def start_recording(self, page):
        answer = page.invoke("prepare_screen_recording", REGION)
        self.expect("preparing answers null", answer == ("ok", None), answer)
        answer = page.invoke("begin_screen_recording", {"audioDevice": None, "systemAudio": False})
        self.expect("starting answers null", answer == ("ok", None), answer)
        status = page.invoke("get_recording_status", {})
        self.expect("the status says recording", status[0] == "ok" and status[1][0] is True, status)
        running = poll_until(lambda: recorders(self.data))
        self.expect("ffmpeg records", running, running)
        time.sleep(LENGTH)
        return running[0] if running else None

    def readable(self, name, path):
        stream = probe(path)
        if stream is None:
            why = subprocess.run(["ffprobe", "-v", "error", str(path)], capture_output=True, text=True,
                                 timeout=PATIENCE).stderr
            self.expect(f"{name}: ffprobe reads the file", False, f"{path} ({path.stat().st_size} bytes): {why}")
        else:
            self.expect(f"{name}: ffprobe reads the file", True)

    def recorded_and_stopped(self, page):
        self.start_recording(page)
        answer = page.invoke("stop_screen_recording", {})
        self.expect("stopping answers the file's path", answer[0] == "ok" and str(answer[1]).endswith(".mp4"),
                    answer)
        if answer[0] != "ok":
            return
        path = Path(answer[1])
        self.expect("the file is in recordings", path.parent == self.data / "recordings", path)
        stream = probe(path)
        expected = {"codec_name": "h264", "pix_fmt": "yuv420p", "r_frame_rate": "30/1", "width": 300, "height": 200}
        self.expect("H.264, yuv420p, 30 fps, the even region size",
                    stream is not None and all(stream.get(key) == value for key, value in expected.items()), stream)
        boxes = top_level_boxes(path)
        self.expect("the index comes before the data", "moov" in boxes and "mdat" in boxes
                    and boxes.index("moov") < boxes.index("mdat"), boxes)
        self.expect("no ffmpeg remains after the stop", poll_until(lambda: not recorders(self.data)),
                    recorders(self.data))
        preview = poll_until(lambda: windows_with_role("video-preview"))
        self.expect("the video preview opens", preview)
        if preview:
            self.preview_plays(page, path)
        status = page.invoke("get_recording_status", {})
        self.expect("the status says idle", status == ("ok", [False, 0]), status)

    def preview_plays(self, page, path):
        """The preview page reads the recording through the real commands and shows the file's own length."""
        home = page.call("GET", "/window")
        page.switch_to_page(PREVIEW)
        shown = poll_until(lambda: page.execute(PREVIEW_SHOWN))
        length = seconds(path)
        expected = None if length is None else f"{int(length // 60)}:{int(length % 60):02d}"
        self.expect(f"the preview plays the recording: Recording, {expected}",
                    shown == {"status": "Recording", "duration": expected}, (shown, length))
        # A key the page hears; a driven key press would still be releasing its keys in the window it closes.
        page.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));")
        self.expect("Escape closes the preview", poll_until(lambda: not windows_with_role("video-preview")))
        page.call("POST", "/window", {"handle": home})

    def quit_while_recording(self, page, watcher):
        before = set((self.data / "recordings").glob("*.mp4"))
        self.start_recording(page)
        item = watcher.wait_for_item(1)
        menu = poll_until(lambda: item.menu())
        try:
            item.click(menu[-1])
        except GLib.Error:
            pass  # the process may end before it answers the click
        self.expect("no ffmpeg remains after Quit", poll_until(lambda: not recorders(self.data)),
                    recorders(self.data))
        for path in set((self.data / "recordings").glob("*.mp4")) - before:
            self.readable("Quit", path)

    def killed_while_recording(self, page):
        before = set((self.data / "recordings").glob("*.mp4"))
        recorder = self.start_recording(page)
        if not recorder:
            return
        # The recorder's parent is the app itself.
        os.kill(recorder[1], signal.SIGKILL)
        self.expect("no ffmpeg remains after kill -9", poll_until(lambda: not recorders(self.data)),
                    recorders(self.data))
        for path in set((self.data / "recordings").glob("*.mp4")) - before:
            self.readable("kill -9", path)


def main():
    data = data_dir(SOURCE)
    write_tray_only_settings(APP, data)
    watcher = FakeWatcher()
    check = RecordingCheck(data)
    with app_session(APP) as page:
        try:
            check.recorded_and_stopped(page)
            check.quit_while_recording(page, watcher)
        except Exception:
            show_state(page, data)
            raise
    with app_session(APP) as page:
        try:
            check.killed_while_recording(page)
        except Exception:
            show_state(page, data)
            raise
    return check.verdict("screen_recording")


sys.exit(main())
