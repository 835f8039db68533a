#!/usr/bin/python3
"""Paste, copy and preview through the application's command table on the test desktop: a text clip pasted with
paste_clip lands in a GTK entry that had the focus; an html clip leaves the clipboard serving text/html and plain
text; an image clip leaves it serving the stored PNG bytes; the preview opens above the panel and closes again."""
import json
import os
import sqlite3
import struct
import subprocess
import sys
import tempfile
import zlib

sys.dont_write_bytecode = True  # no cache folder left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, poll_until  # noqa: E402
from screen import activate, visible_windows  # noqa: E402

APP = sys.argv[1]
ENTRY_SCRIPT = r'''
import os
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
out = sys.argv[1]
window = Gtk.Window(title="paste-target")
window.set_default_size(300, 60)
window.move(50, 50)
entry = Gtk.Entry()
def changed(widget):
    with open(out + ".tmp", "w") as f:
        f.write(widget.get_text())
    os.replace(out + ".tmp", out)
entry.connect("changed", changed)
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.show_all()
print("shown", flush=True)
Gtk.main()
'''


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def wait_for(what, check):
    value = poll_until(check)
    if not value:
        fail("timed out waiting for " + what)
    return value


def run(*argv, input_bytes=None):
    return subprocess.run(argv, input=input_bytes, capture_output=True, timeout=PATIENCE)


def png_bytes(width, height):
    rows = b"".join(b"\x00" + bytes([200, 30, 90, 255]) * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")


class Console:
    def __init__(self, database):
        self.process = subprocess.Popen([APP, database], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            fail("the app did not start")

    def call(self, name, arguments="{}"):
        self.process.stdin.write(f"{name} {arguments}\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def quit(self):
        self.call("quit")
        self.process.wait(timeout=PATIENCE)


def clipboard(target):
    result = run("xclip", "-o", "-selection", "clipboard", "-target", target)
    return result.stdout if result.returncode == 0 else None


def expect_each_target_once(wanted):
    targets = (clipboard("TARGETS") or b"").decode().split()
    if len(targets) != len(set(targets)) or wanted not in targets:
        fail(f"the clipboard offers {targets}")


def client_geometry(window):
    """x, y, width, height of the window's own area, without the frame."""
    info = run("xwininfo", "-id", window).stdout.decode()
    values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
    return tuple(int(values[key]) for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def frame_extents(window):
    """left, right, top, bottom as the window manager reports them; None until it has."""
    info = run("xprop", "-id", window, "_NET_FRAME_EXTENTS").stdout.decode()
    if "=" not in info:
        return None
    return tuple(int(v) for v in info.split("=", 1)[1].split(","))


def main():
    scratch = tempfile.mkdtemp()
    database = os.path.join(scratch, "larkspurnote.db")
    typed = os.path.join(scratch, "entry.txt")
    entry = subprocess.Popen(["/usr/bin/python3", "-c", ENTRY_SCRIPT, typed], stdout=subprocess.PIPE, text=True)
    console = None
    try:
        shown = entry.stdout.readline().strip()
        if shown != "shown":
            fail(f"the GTK entry did not show ({shown!r}, exit {entry.poll()})")
        target = wait_for("the entry window", lambda: visible_windows("^paste-target$"))[0]
        activate(target)

        console = Console(database)
        image = png_bytes(3, 2)
        with sqlite3.connect(database) as db:
            def add(kind, text, image_data=None, formats=()):
                cursor = db.execute(
                    "INSERT INTO clips (uuid, device_id, content_type, text_content, image_data, content_hash, "
                    "created_at, last_used_at, updated_at) VALUES (?, '', ?, ?, ?, ?, 't', 't', 't')",
                    (f"u-{kind}", kind, text, image_data, f"h-{kind}"))
                for uti, data in formats:
                    db.execute("INSERT INTO clip_representations (clip_id, uti, data) VALUES (?, ?, ?)",
                               (cursor.lastrowid, uti, data))
                return cursor.lastrowid
            text_id = add("text", "pasted text ✓")
            html_id = add("html", "Bold move", formats=[("text/plain", b"Bold move"),
                                                         ("text/html", b"<b>Bold</b> move")])
            image_id = add("image", None, image, formats=[("image/png", image)])

        print("== show the panel over the entry, then paste a text clip into it")
        if console.call("show_panel") != "ok null":
            fail("show_panel")
        wait_for("the panel", lambda: visible_windows("^panel$"))
        answer = console.call("paste_clip", f'{{"id": {text_id}}}')
        if answer != "ok null":
            fail("paste_clip answered " + answer)
        wait_for("the pasted text", lambda: os.path.exists(typed) and open(typed).read() == "pasted text ✓")
        if visible_windows("^panel$"):
            fail("the panel is still shown after the paste")

        print("== an html clip: one owner offering markup and plain text")
        answer = console.call("paste_clip", f'{{"id": {html_id}}}')
        if answer != "ok null":
            fail("paste_clip (html) answered " + answer)
        if clipboard("text/html") != b"<b>Bold</b> move":
            fail(f"text/html is {clipboard('text/html')!r}")
        for target_name in ("UTF8_STRING", "text/plain"):
            if clipboard(target_name) != b"Bold move":
                fail(f"{target_name} is {clipboard(target_name)!r}")
        expect_each_target_once("text/html")
        wait_for("the pasted plain text", lambda: open(typed).read() == "pasted text ✓Bold move")

        print("== an image clip: the stored PNG bytes")
        answer = console.call("copy_clip", f'{{"id": {image_id}}}')
        if answer != "ok null":
            fail("copy_clip (image) answered " + answer)
        if clipboard("image/png") != image:
            fail("image/png differs from the stored bytes")
        expect_each_target_once("image/png")
        uses = sqlite3.connect(database).execute(
            "SELECT use_count FROM clips ORDER BY id").fetchall()
        if [u for (u,) in uses] != [2, 2, 2]:
            fail(f"use counts {uses}")

        print("== the preview opens above the panel and closes again")
        if console.call("show_panel") != "ok null":
            fail("show_panel before the preview")
        panel = wait_for("the panel", lambda: visible_windows("^panel$"))[0]
        answer = console.call("open_preview_window", f'{{"id": {html_id}}}')
        if answer != "ok null":
            fail("open_preview_window answered " + answer)
        preview = wait_for("the preview window", lambda: visible_windows("^Preview$"))[0]
        # The whole frame, title bar included, is centred and ends 8 px above the panel's top; the window manager
        # places and decorates the window a moment after it appears.
        seen = {}

        def placed():
            extents = frame_extents(preview)
            if not extents:
                return False
            left, right, top, bottom = extents
            x, y, width, height = client_geometry(preview)
            frame = (x - left, y - top, x + width + right, y + height + bottom)
            panel_top = client_geometry(panel)[1] - (frame_extents(panel) or (0, 0, 0, 0))[2]
            seen.update(frame=frame, panel_top=panel_top, extents=extents)
            return (frame[0], frame[2], frame[3]) == (600, 600 + 720 + left + right, panel_top - 8) and top != 0
        if not poll_until(placed):
            fail(f"preview frame (left, top, right, bottom) {seen.get('frame')}, panel top {seen.get('panel_top')}, "
                 f"extents (left, right, top, bottom) {seen.get('extents')}")
        answer = console.call("get_preview_clip")
        if not answer.startswith("ok ") or json.loads(answer[3:])["text_content"] != "Bold move":
            fail("get_preview_clip answered " + answer)
        if console.call("close_preview_window") != "ok null":
            fail("close_preview_window")
        wait_for("the preview to close", lambda: not visible_windows("^Preview$"))
        if json.loads(console.call("get_preview_clip")[3:]).get("id") != html_id:
            fail("the preview clip was forgotten")
        print("clip paste ok")
    finally:
        if console:
            console.quit()
        entry.terminate()
        entry.wait(timeout=PATIENCE)


main()
