#!/usr/bin/env python3
"""The recording preview page in the real engine, in the page harness: a three-second H.264 recording in the
recordings folder plays when its bytes come as the command's raw binary answer (status "Recording", length 0:03),
and again, after a reload, when the command answers that the file is too large and the page reads it through the
asset protocol; the page keeps to its content security policy and finds every text.

Usage: video_preview_harness.py PAGE_HARNESS"""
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

SOURCE = Path(os.environ["LK_SOURCE_DIR"])
PAGE = "app://localhost/video-preview.html"
# What the page shows once the player has read the recording's header, or why it could not.
SHOWN = """
const player = document.getElementById('player');
const status = document.getElementById('status').textContent;
const duration = document.getElementById('duration').textContent;
if (player.error || status.startsWith('Failed')) return {status, error: player.error && player.error.code};
return duration ? {status, duration, source: player.src.slice(0, 5), ready: player.readyState} : null;"""


class VideoPreviewCheck(HarnessCheck):
    def shown(self, how):
        return wait_until(lambda: self.run(SHOWN), PATIENCE, f"the recording's length ({how})")

    def check(self):
        self.session.switch_to_page(PAGE)
        answered = self.shown("bytes answered")
        self.expect("the answered bytes play: Recording, 0:03 from a blob",
                    answered.get("status") == "Recording" and answered.get("duration") == "0:03"
                    and answered.get("source") == "blob:" and answered.get("ready", 0) >= 1, answered)
        self.check_clean_page("bytes answered")

        # The scenario's next answer says the file is too large to answer.
        self.run("location.reload();")
        wait_until(lambda: self.run("return document.readyState === 'complete' && "
                                    "document.getElementById('duration').textContent === '';"),
                   PATIENCE, "the reloaded page")
        fetched = self.shown("read through the asset protocol")
        self.expect("a file too large to answer plays through the asset protocol: Recording, 0:03",
                    fetched.get("status") == "Recording" and fetched.get("duration") == "0:03"
                    and fetched.get("source") == "blob:", fetched)
        calls = [call["command"] for call in self.run("return fw.invoke('harness_calls');")]
        self.expect("each load asked for the bytes", calls.count("read_recording_bytes") == 2, calls)
        self.check_clean_page("read through the asset protocol")


def make_recording(folder):
    """Three seconds of the test pattern, H.264 in yuv420p with its index ahead of its data, as the recorder writes."""
    folder.mkdir(parents=True, exist_ok=True)
    recording = folder / "recording_harness.mp4"
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=3:size=320x240:rate=30",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", str(recording)],
                   check=True, timeout=PATIENCE)
    return recording


def main(harness):
    recording = make_recording(data_dir(SOURCE) / "recordings")
    scenario = {"commands": {
        "get_video_path": {"answers": [{"ok": str(recording)}]},
        "read_recording_bytes": {"answers": [{"bytesOf": str(recording)},
                                             {"error": f"file too large: {recording.stat().st_size} bytes"}]},
        "record_frontend_log": {"answers": [{"ok": None}]},
        "record_frontend_crash": {"answers": [{"ok": None}]},
        "get_settings": {"answers": [{"ok": {}}]},
    }}
    with tempfile.TemporaryDirectory(prefix="lk-video-preview-harness-") as work:
        path = Path(work) / "scenario.json"
        path.write_text(json.dumps(scenario))
        return run_check("video_preview_harness", VideoPreviewCheck, harness, str(path), ["video-preview"])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
