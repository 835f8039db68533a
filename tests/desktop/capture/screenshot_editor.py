#!/usr/bin/env python3
"""The screenshot editor's native side in the real app on the test desktop, driven through WebKitWebDriver.

copy_screenshot_to_clipboard puts a picture on the clipboard that xclip reads back pixel for pixel (compare), and
bad Base64 is refused with the decoder's text and leaves that picture there. Then the screenshot hotkey, rebound
through save_settings, runs fake gnome-screenshot and scrot programs (and xclip through a recording wrapper) found
first on PATH: a picture the tool leaves on the clipboard opens the editor window sized to it (xwininfo), by either
tool; a failing scrot and a tool that leaves only text open nothing and log nothing; no scrot file or folder stays
in the temporary folder.

Usage: screenshot_editor.py APP"""
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from bridge_webdriver import (PATIENCE, app_session, data_dir, make_png, show_state, wait_until,  # noqa: E402
                              write_tray_only_settings)
from app_log import log_text  # noqa: E402
from checklist import Checklist  # noqa: E402
from screen import windows_with_role  # noqa: E402

APP = sys.argv[1]
SOURCE = Path(os.environ["LK_SOURCE_DIR"])
REAL_XCLIP = shutil.which("xclip")
HOTKEY = "CmdOrCtrl+Alt+K"
# How long a flow that should open nothing is given to open something anyway: the editor follows a tool's end
# after a 200 ms pause and a clipboard read.
SETTLE = 5

# Each fake records its call, then acts as its mode file says.
GNOME_SCREENSHOT = """#!/bin/sh
echo "gnome-screenshot $*" >>"{work}/calls.log"
case "$(cat "{work}/gnome-screenshot.mode")" in
  picture) exec "{xclip}" -selection clipboard -t image/png -i "{work}/picture.png" ;;
  text) printf 'only text' | exec "{xclip}" -selection clipboard -i ;;
  *) exit 1 ;;
esac
"""
SCROT = """#!/bin/sh
echo "scrot $*" >>"{work}/calls.log"
[ "$(cat "{work}/scrot.mode")" = picture ] || exit 1
[ "$1" = -s ] && [ ! -e "$2" ] && cp "{work}/picture.png" "$2"
"""
# The application's own clipboard reads pass straight through; a write of a picture file is recorded.
XCLIP = """#!/bin/sh
case " $* " in *" -i /"*) echo "xclip $*" >>"{work}/calls.log" ;; esac
exec "{xclip}" "$@"
"""


class EditorCheck(Checklist):
    def __init__(self, page, work, data):
        super().__init__()
        self.page = page
        self.work = work
        self.data = data

    def log_text(self):
        return log_text(self.data)

    def clipboard_picture(self, name):
        target = self.work / name
        done = subprocess.run([REAL_XCLIP, "-selection", "clipboard", "-t", "image/png", "-o"], capture_output=True,
                              timeout=PATIENCE)
        target.write_bytes(done.stdout)
        return target

    @staticmethod
    def differing_pixels(first, second):
        """compare's absolute-error count, or its complaint when it could not compare."""
        done = subprocess.run(["compare", "-metric", "AE", str(first), str(second), "null:"], capture_output=True,
                              text=True, timeout=PATIENCE)
        return done.stderr.strip()

    def copy_command(self):
        picture = self.work / "copied.png"
        make_png(picture, ["gradient:#2060ff-#ffc020", "-depth", "8"])
        data = base64.b64encode(picture.read_bytes()).decode()
        answer = self.page.invoke("copy_screenshot_to_clipboard", {"data": data})
        self.expect("copy_screenshot_to_clipboard answers null", answer == ("ok", None), answer)
        differing = self.differing_pixels(picture, self.clipboard_picture("read-back.png"))
        self.expect("the clipboard holds the picture, pixel for pixel", differing == "0", differing)

        answer = self.page.invoke("copy_screenshot_to_clipboard", {"data": "iVBOR*w0="})
        self.expect("bad Base64 is refused with the decoder's text",
                    answer == ("error", "base64 decode failed: Invalid symbol 42, offset 5."), answer)
        differing = self.differing_pixels(picture, self.clipboard_picture("after-refusal.png"))
        self.expect("bad Base64 leaves the clipboard as it was", differing == "0", differing)

    # ---- the rebound screenshot hotkey ---------------------------------------------------------------------------

    def calls(self):
        log = self.work / "calls.log"
        return log.read_text().splitlines() if log.exists() else []

    @staticmethod
    def editors():
        return windows_with_role("screenshot-editor")

    def scrot_leftovers(self):
        return sorted(entry.name for entry in (self.work / "tmp").iterdir() if entry.name.startswith("_lk_scrot"))

    def press(self, gnome_mode, scrot_mode, picture_size):
        (self.work / "gnome-screenshot.mode").write_text(gnome_mode)
        (self.work / "scrot.mode").write_text(scrot_mode)
        make_png(self.work / "picture.png", ["gradient:#30c060-#603090"], picture_size)
        (self.work / "calls.log").unlink(missing_ok=True)
        subprocess.run(["xdotool", "key", "ctrl+alt+k"], check=True, timeout=PATIENCE)
        last_tool = "scrot" if gnome_mode == "fail" else "gnome-screenshot"
        wait_until(lambda: any(call.startswith(last_tool) for call in self.calls()), PATIENCE, f"{last_tool} to run")

    def opens_editor(self, name, gnome_mode, scrot_mode, size):
        self.press(gnome_mode, scrot_mode, size)
        window = wait_until(self.editors, PATIENCE, "the editor window")[0]
        info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True, timeout=PATIENCE).stdout
        width, height = (int(value) for value in size.split("x"))
        expected = [f"Width: {min(width, 1200)}", f"Height: {min(height, 800) + 60}"]
        self.expect(f"{name}: the editor opens sized to the picture",
                    all(line in info for line in expected), (expected, info))
        title = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True,
                               timeout=PATIENCE).stdout.strip()
        self.expect(f"{name}: the editor is titled Screenshot Editor", title == "Screenshot Editor", title)
        answer = self.page.invoke("close_editor", {})
        self.expect(f"{name}: close_editor answers null", answer == ("ok", None), answer)
        wait_until(lambda: not self.editors(), PATIENCE, "the editor to close")

    def opens_nothing(self, name, gnome_mode, scrot_mode):
        lines_before = len(self.log_text().splitlines())
        self.press(gnome_mode, scrot_mode, "200x100")
        appeared, deadline = [], time.monotonic() + SETTLE
        while time.monotonic() < deadline and not appeared:
            appeared = self.editors()
            time.sleep(0.2)
        self.expect(f"{name}: no editor opens", not appeared, appeared)
        new_lines = [line for line in self.log_text().splitlines()[lines_before:]
                     if "screenshot" in line.lower() or "scrot" in line]
        self.expect(f"{name}: nothing is logged", not new_lines, new_lines)

    def tool_hotkey(self):
        answer = self.page.invoke("save_settings", {"hotkey": "Shift+CmdOrCtrl+V", "maxClips": 500, "trayOnly": True,
                                                    "screenshotHotkey": HOTKEY})
        self.expect("save_settings rebinds the screenshot hotkey", answer == ("ok", None), answer)

        self.opens_editor("gnome-screenshot", "picture", "fail", "640x360")
        self.expect("gnome-screenshot selects an area straight to the clipboard",
                    self.calls() == ["gnome-screenshot -a -c"], self.calls())

        self.opens_editor("scrot", "fail", "picture", "1500x900")
        calls = self.calls()
        picture = re.escape(str(self.work / "tmp")) + r"/_lk_scrot-\w{6}/_lk_scrot_\d+\.png"
        expected = ["gnome-screenshot -a -c", f"scrot -s ({picture})",
                    r"xclip -selection clipboard -target image/png -i \1"]
        self.expect("without gnome-screenshot, scrot selects into a private folder and xclip offers the file",
                    re.fullmatch("\n".join(expected), "\n".join(calls)) is not None, calls)
        self.expect("the scrot folder is gone after a selection", not self.scrot_leftovers(), self.scrot_leftovers())

        self.opens_nothing("a failing scrot", "fail", "fail")
        self.expect("the scrot folder is gone after a failure", not self.scrot_leftovers(), self.scrot_leftovers())
        self.opens_nothing("a clipboard with only text", "text", "fail")


def install_fakes(work):
    bin_dir = work / "bin"
    bin_dir.mkdir()
    for name, script in (("gnome-screenshot", GNOME_SCREENSHOT), ("scrot", SCROT), ("xclip", XCLIP)):
        path = bin_dir / name
        path.write_text(script.format(work=work, xclip=REAL_XCLIP))
        path.chmod(0o755)
    (work / "tmp").mkdir()
    os.environ["PATH"] = f"{bin_dir}:{os.environ['PATH']}"
    os.environ["TMPDIR"] = str(work / "tmp")


def main():
    data = data_dir(SOURCE)
    write_tray_only_settings(APP, data)
    with tempfile.TemporaryDirectory(prefix="lk-editor-") as work_dir:
        work = Path(work_dir)
        install_fakes(work)
        with app_session(APP) as page:
            check = EditorCheck(page, work, data)
            try:
                wait_until(lambda: "[Screenshot] Hotkey registered successfully" in check.log_text(), PATIENCE,
                           "the start-up hotkeys")
                check.copy_command()
                check.tool_hotkey()
            except Exception:
                show_state(page, data)
                raise
    return check.verdict("screenshot_editor")


sys.exit(main())
