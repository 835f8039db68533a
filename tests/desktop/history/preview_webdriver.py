#!/usr/bin/env python3
"""The clip preview in the real app on the test desktop, driven through WebKitWebDriver. Clips are copied with
xclip and opened the way the panel's context menu opens them. A text clip opens in the editor; an edit typed there
and saved shows in its row (read with sqlite3) and Copy puts it on the clipboard (read with xclip); Escape closes
the window. An image clip loads through the asset protocol; a rectangle drawn on it and saved is stored as a PNG
of the picture's size with the rectangle in it (sqlite3, identify, convert), so the canvas stayed exportable; its
Save As opens the desktop's save chooser as a transient of the preview (xprop), Escape there answers null and
leaves the page alone, and a typed name saves a PNG that identify reads; its Copy puts the annotated picture on the
clipboard (xclip, compare). A file-path clip naming a WebM that ffmpeg made under ~/Movies plays and shows its
length. The preview page breaks no content policy and logs no error of its own. A screenshot of the annotated
picture is kept under the build folder for review.

Usage: preview_webdriver.py APP"""
import base64
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "kit"))
from bridge_webdriver import (PATIENCE, Clipboard, app_session, data_dir, make_png, page_until, wait_until,  # noqa: E402
                              show_state, write_tray_only_settings)
from screen import activate, visible_windows, wait_for_window  # noqa: E402

APP = sys.argv[1]
SOURCE = Path(os.environ["LK_SOURCE_DIR"])
ARTIFACTS = Path(os.environ.get("LK_BUILD_DIR", tempfile.gettempdir())) / "test-artifacts"
PANEL = "app://localhost/index.html"
PREVIEW = "app://localhost/preview.html"
TEXT = "Draft: the preview edits this clip"
WATCH = ("window.__violations = [];"
         "document.addEventListener('securitypolicyviolation',"
         " (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));")
STATUS = "document.getElementById('statusLine').textContent"


def sql(database, query):
    done = subprocess.run(["sqlite3", "-json", "-cmd", ".timeout 10000", str(database), query], capture_output=True, text=True, timeout=PATIENCE,
                          check=True)
    return json.loads(done.stdout or "[]")


def clip_id(database, content_type):
    rows = sql(database, f"SELECT id FROM clips WHERE content_type = '{content_type}' ORDER BY id DESC LIMIT 1")
    return rows[0]["id"] if rows else None


def element(page, selector):
    found = page.call("POST", "/element", {"using": "css selector", "value": selector})
    return next(iter(found.values()))


def click(page, selector):
    page.call("POST", f"/element/{element(page, selector)}/click", {})


def app_log():
    logs = sorted((data_dir(SOURCE) / "logs").glob("larkspurnote.log.*"))
    return "".join(log.read_text(errors="replace") for log in logs)


class PreviewCheck:
    def __init__(self, page, database, clipboard):
        self.page = page
        self.database = database
        self.clipboard = clipboard
        self.failures = []
        self.panel = page.call("GET", "/window")

    def expect(self, name, ok, got=None):
        print(f"{'ok  ' if ok else 'FAIL'} {name}" + ("" if ok else f": {got!r}"))
        if not ok:
            self.failures.append(name)

    def capture(self, target, data, content_type):
        """Copies with xclip and waits until the watcher has stored a new clip of that kind."""
        before = clip_id(self.database, content_type)
        self.clipboard.copy(target, data)

        def stored():
            newest = clip_id(self.database, content_type)
            return newest if newest != before else None
        return wait_until(stored, 20, f"a new {content_type} clip")

    def open_preview(self, clip):
        """Opens the preview as the panel's context menu does and drives its page."""
        self.page.call("POST", "/window", {"handle": self.panel})
        answer = self.page.execute_async("const done = arguments[arguments.length - 1];"
                                         "fw.invoke('open_preview_window', {id: arguments[0]})"
                                         ".then(() => done('ok'), (error) => done(String(error)));", clip)
        if answer != "ok":
            raise RuntimeError(f"open_preview_window answered {answer}")
        handle = self.page.switch_to_page(PREVIEW)
        self.page.execute(WATCH)
        wait_for_window("^Preview$", "the preview window on the screen")
        return handle

    def close_with_escape(self, name):
        """Presses Escape on the desktop, as the user does, with the preview as the active window."""
        activate(wait_for_window("^Preview$", "the preview window on the screen"))
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Escape"], check=True, timeout=PATIENCE)
        wait_until(lambda: not visible_windows("^Preview$"), 60, "the preview to close")
        self.page.call("POST", "/window", {"handle": self.panel})
        self.expect(f"Escape closes the {name} preview", True)

    def violations(self, name):
        found = self.page.execute("return window.__violations;")
        self.expect(f"no content-policy violation in the {name} preview", found == [], found)

    def text_clip(self):
        clip = self.capture("UTF8_STRING", TEXT.encode(), "text")
        self.open_preview(clip)
        page_until(self.page, f"document.getElementById('textEditor').value === {json.dumps(TEXT)}")
        self.expect("the text clip opens in the editor with its character count",
                    self.page.execute(f"return {STATUS};") == f"{len(TEXT)} characters")
        editor = element(self.page, "#textEditor")
        self.page.call("POST", f"/element/{editor}/value", {"text": " — edited"})
        edited = self.page.execute("return document.getElementById('textEditor').value;")
        self.expect("typing changes the text", edited != TEXT and "edited" in edited, edited)
        click(self.page, "#saveBtn")
        page_until(self.page, f"{STATUS} === 'Saved'")
        stored = sql(self.database, f"SELECT text_content FROM clips WHERE id = {clip}")[0]["text_content"]
        self.expect("the saved edit is in the clip's row", stored == edited, stored)

        click(self.page, "#copyBtn")
        page_until(self.page, f"{STATUS} === 'Copied!'")
        wait_until(lambda: Clipboard.text() == edited, 15, "the saved clip on the clipboard")
        self.expect("Copy puts the saved clip on the clipboard", True)
        self.violations("text")
        self.close_with_escape("text")

    def image_clip(self, work):
        picture = work / "picture.png"
        make_png(picture, ["gradient:#0f7fff-#ffb000"])
        clip = self.capture("image/png", picture.read_bytes(), "image")
        self.open_preview(clip)
        page_until(self.page, f"{STATUS} === '320 × 200'")
        source = self.page.execute("return document.getElementById('canvas').width + 'x' +"
                                   " document.getElementById('canvas').height;")
        self.expect("the picture loads through the asset protocol at its size", source == "320x200", source)

        click(self.page, "[data-tool='rect']")
        # A drag over the picture's middle, 120 × 80 pixels at the picture's own scale.
        box = self.page.execute("const box = document.getElementById('canvas').getBoundingClientRect();"
                                "return [box.left + box.width / 2, box.top + box.height / 2, box.width / 320];")
        at = lambda dx, dy: {"type": "pointerMove", "origin": "viewport", "x": round(box[0] + dx * box[2]),  # noqa: E731
                             "y": round(box[1] + dy * box[2])}
        self.page.call("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse",
                                                         "parameters": {"pointerType": "mouse"}, "actions": [
            at(-60, -40), {"type": "pointerDown", "button": 0}, at(0, 0), at(60, 40),
            {"type": "pointerUp", "button": 0}]}]})
        self.page.call("DELETE", "/actions")
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        (ARTIFACTS / "preview-image.png").write_bytes(base64.b64decode(self.page.call("GET", "/screenshot")))
        click(self.page, "#saveBtn")
        page_until(self.page, f"{STATUS} === 'Image saved'")

        stored = work / "stored.png"
        sql(self.database, f"SELECT writefile('{stored}', image_data) FROM clips WHERE id = {clip}")
        size = subprocess.run(["identify", "-format", "%m %wx%h", str(stored)], capture_output=True, text=True,
                              timeout=PATIENCE).stdout
        self.expect("the annotated picture is stored as a PNG of the picture's size", size == "PNG 320x200", size)

        def red_share(path):
            measured = subprocess.run(["convert", str(path), "-fuzz", "25%", "-fill", "black", "+opaque", "red",
                                       "-fill", "white", "-opaque", "red", "-format", "%[fx:mean]", "info:"],
                                      capture_output=True, text=True, timeout=PATIENCE).stdout
            return float(measured or 0)
        self.expect("the stored picture holds the red rectangle", red_share(stored) > 0.005 > red_share(picture),
                    (red_share(stored), red_share(picture)))
        self.save_as_picture(work)
        self.copy_picture(work, stored)
        self.violations("image")
        self.close_with_escape("image")

    def save_as_picture(self, work):
        """Save As opens the desktop's save chooser over the preview; Escape cancels it and a typed name saves.
        The page shows a path it is answered and an error it gets, and nothing for null, so the command's null is
        read from its log line and a page left as it was."""
        page_until(self.page, f"{STATUS} === '320 × 200'")  # the save's confirmation has passed
        status = self.page.execute(f"return {STATUS};")
        self.save_as_label = self.page.execute("return document.getElementById('saveAsBtn').textContent;")
        panel_shown = bool(visible_windows("^Larkspurnote$"))
        chooser = self.open_chooser()
        preview = int(wait_for_window("^Preview$"))
        transient = subprocess.run(["xprop", "-id", chooser, "WM_TRANSIENT_FOR"], capture_output=True, text=True,
                                   timeout=20).stdout
        self.expect("Save As opens the save chooser as a transient of the preview",
                    transient.strip().endswith(hex(preview)), (transient, hex(preview)))
        self.expect("the panel keeps its visibility while the chooser is open",
                    bool(visible_windows("^Larkspurnote$")) == panel_shown,
                    panel_shown)
        self.press_in(chooser, "Escape")
        wait_until(lambda: "[SaveDialog] user cancelled" in app_log(), PATIENCE, "the cancel in the log")
        self.expect("Escape makes Save As answer null", True)
        unchanged = self.page.execute(f"return [{STATUS}, document.getElementById('saveAsBtn').textContent];")
        self.expect("the page stays as it was after the cancel", unchanged == [status, self.save_as_label], unchanged)

        target = work / "saved-copy.png"
        chooser = self.open_chooser()
        subprocess.run(["xdotool", "windowactivate", "--sync", chooser], check=True, timeout=20)
        # The name field holds the proposed name, selected: typing replaces it.
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True, timeout=20)
        subprocess.run(["xdotool", "type", "--delay", "20", str(target)], check=True, timeout=60)
        self.press_in(chooser, "Return")
        page_until(self.page, f"{STATUS} === {json.dumps('Saved to ' + str(target))}")
        self.expect("a typed name and Enter answer the path written", True)
        size = subprocess.run(["identify", "-format", "%m %wx%h", str(target)], capture_output=True, text=True,
                              timeout=20).stdout
        self.expect("the saved copy is a PNG of the picture's size", size == "PNG 320x200", size)

    def copy_picture(self, work, stored):
        """Copy puts the annotated picture, as the page exports it, on the clipboard as an image."""
        click(self.page, "#copyBtn")
        page_until(self.page, f"{STATUS} === 'Copied!'")
        copied = work / "copied.png"
        copied.write_bytes(subprocess.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"],
                                          capture_output=True, timeout=PATIENCE).stdout)
        differing = subprocess.run(["compare", "-metric", "AE", str(stored), str(copied), "null:"],
                                   capture_output=True, text=True, timeout=PATIENCE).stderr.strip()
        self.expect("Copy puts the annotated picture on the clipboard, pixel for pixel", differing == "0", differing)

    def open_chooser(self):
        before = set(visible_windows("."))
        click(self.page, "#saveAsBtn")
        return wait_until(lambda: next(iter(set(visible_windows(".")) - before), None), PATIENCE, "the save chooser")

    @staticmethod
    def press_in(window, key):
        subprocess.run(["xdotool", "windowactivate", "--sync", window], check=True, timeout=20)
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True, timeout=20)
        wait_until(lambda: window not in visible_windows("."), PATIENCE, "the save chooser to close")

    def video_clip(self):
        movies = Path.home() / "Movies"
        movies.mkdir(exist_ok=True)
        video = movies / "demo clip.webm"
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25",
                        "-t", "2.5", "-c:v", "libvpx", "-b:v", "300k", str(video)], check=True, timeout=120)
        clip = self.capture("text/uri-list", f"{video.as_uri()}\r\n".encode(), "file_path")
        self.open_preview(clip)
        page_until(self.page, f"{STATUS} === '0:02 — demo clip.webm'", 60)
        badge = self.page.execute("return document.getElementById('typeBadge').textContent;")
        self.expect("the file-path clip opens as a video", badge == "Video", badge)
        played = self.page.execute_async(
            "const done = arguments[arguments.length - 1]; const video = document.getElementById('videoPlayer');"
            "video.addEventListener('timeupdate', () => { if (video.currentTime > 0.3) done(video.currentTime); });"
            "video.play().catch((error) => done('play failed: ' + error));")
        self.expect("the video plays", isinstance(played, (int, float)) and played > 0.3, played)
        self.violations("video")
        self.close_with_escape("video")


def main():
    data = data_dir(SOURCE)
    write_tray_only_settings(APP, data)
    clipboard = Clipboard()
    failures = []
    with tempfile.TemporaryDirectory(prefix="lk-preview-") as work:
        try:
            with app_session(APP) as page:
                if page.call("GET", "/url") != PANEL:
                    raise RuntimeError("automation does not drive the panel")
                check = PreviewCheck(page, data / "larkspurnote.db", clipboard)
                try:
                    check.image_clip(Path(work))
                    check.video_clip()
                    # Last: its Copy writes the clipboard, and the watcher skips the next change it sees as that
                    # write, which could be a clip copied right after.
                    check.text_clip()
                except Exception:
                    show_state(page, data)
                    raise
                failures = check.failures
        finally:
            clipboard.close()

    # The page logs its uncaught errors under its tag before it reports them.
    page_errors = [line for log in sorted((data / "logs").glob("larkspurnote.log.*"))
                   for line in log.read_text(errors="replace").splitlines()
                   if "ERROR" in line and "[preview]" in line]
    if page_errors:
        failures.append(f"the preview page logged errors: {page_errors}")
    crashes = [p.read_text(errors="replace") for p in sorted((data / "logs" / "crashes").glob("*.json"))]
    if crashes:
        failures.append(f"a page reported crashes: {crashes}")
    if failures:
        print("preview_webdriver: FAILED\n" + "\n".join(failures), file=sys.stderr)
        return 1
    print("preview_webdriver: ok")
    return 0


sys.exit(main())
