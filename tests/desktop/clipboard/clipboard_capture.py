#!/usr/bin/env python3
"""Clipboard history in the real application: copies made by other programs become one row each of the right kind,
hash and formats, the panel page hears of every new row, and copies the history must not keep are left out. Owners
behave as real applications do (a NUL after a file list or markup, markup alone), a paste into a terminal uses the
terminal's paste keys, and a copy right after a paste of the current clip is stored.
Usage: clipboard_capture.py APP CLIPBOARD_OWNER"""
import contextlib
import glob
import hashlib
import itertools
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from bridge_webdriver import PATIENCE, app_session, wait_until  # noqa: E402
from screen import activate_titled  # noqa: E402

APP, OWNER = sys.argv[1], sys.argv[2]
IDENTIFIER = json.load(open(os.path.join(os.environ["LK_SOURCE_DIR"], "config/app.json")))["identifier"]
DATA = os.path.join(os.environ["XDG_DATA_HOME"], IDENTIFIER)
DB = os.path.join(DATA, "larkspurnote.db")
WORK = tempfile.mkdtemp(prefix="lk-capture.")
HUGE_BYTES = 200 << 20
# While this file exists, the owner's markup is handed over as HUGE_BYTES at pipe speed: the X transfer itself is
# slower than the reads' time limit on a loaded machine, and the app's memory is what is measured.
HUGE_SWITCH = os.path.join(WORK, "huge-markup")
XCLIP_SHIM = f"""#!/bin/sh
if [ -e '{HUGE_SWITCH}' ]; then
  case " $* " in *" -target text/html -o "*) exec head -c {HUGE_BYTES} /dev/zero ;; esac
fi
exec /usr/bin/xclip "$@"
"""
IGNORED_TITLE = "KeePassXC - passwords.kdbx"
TERMINAL_TITLE = "lk fake terminal"
OWNER_NUMBERS = itertools.count()
# A clip summary's keys in the order pages receive them.
SUMMARY_KEYS = ["id", "content_type", "text_content", "has_image", "source_app", "created_at", "last_used_at",
                "use_count", "is_pinned"]


def use_xclip_shim():
    """The app and this script find the shim first on PATH; it runs the real xclip unless the switch is on."""
    folder = os.path.join(WORK, "bin")
    os.makedirs(folder)
    with open(os.path.join(folder, "xclip"), "w") as shim:
        shim.write(XCLIP_SHIM)
    os.chmod(os.path.join(folder, "xclip"), 0o755)
    os.environ["PATH"] = folder + os.pathsep + os.environ["PATH"]


def app_pid():
    answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                             f"{IDENTIFIER}.SingleInstance"], capture_output=True, text=True, check=True).stdout
    return int(answer.strip("()\n, ").split()[-1])


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith(field + ":"))


def write_settings():
    os.makedirs(DATA, mode=0o700, exist_ok=True)
    with open(os.path.join(DATA, "settings.json"), "w") as out:
        json.dump({"hotkey": "CmdOrCtrl+Shift+V", "max_clips": 500, "tray_only": True,
                   "ignored_apps": ["1Password", "KeePassXC"]}, out)


def log_text():
    text = ""
    for path in sorted(glob.glob(os.path.join(DATA, "logs", "larkspurnote.log.*"))):
        with open(path, errors="replace") as log:
            text += log.read()
    return text


def log_count(line):
    return log_text().count(line)


def clips():
    if not os.path.exists(DB):
        return []
    with contextlib.closing(sqlite3.connect(f"file:{DB}?mode=ro", uri=True)) as db:
        db.row_factory = sqlite3.Row
        rows = [dict(row) for row in db.execute(
            "SELECT id, content_type, text_content, image_data, content_hash FROM clips ORDER BY id")]
        for row in rows:
            row["formats"] = {uti: bytes(data) for uti, data in db.execute(
                "SELECT uti, data FROM clip_representations WHERE clip_id = ? ORDER BY id", (row["id"],))}
    return rows


def expect(ok, message):
    if not ok:
        raise AssertionError(message)


def sha256(prefix, payload):
    return hashlib.sha256(prefix.encode() + payload).hexdigest()


def scratch_file(name, data):
    path = os.path.join(WORK, name)
    with open(path, "wb") as out:
        out.write(data)
    return path


def xclip(data, target=None):
    command = ["xclip", "-selection", "clipboard", "-i"] + (["-t", target] if target else [])
    subprocess.run(command, input=data, check=True)


class Owner:
    """The helper program holding the clipboard (and, with a title, a window) until it is stopped. With a WM_CLASS
    its window stands in for a terminal and writes the keys it receives to `keys_file`."""

    def __init__(self, offers, title=None, wm_class=None):
        args = [OWNER] + (["--title", title] if title else []) + (["--class", wm_class] if wm_class else [])
        args += [f"{target}={scratch_file(f'offer{i}', data)}" for i, (target, data) in enumerate(offers)]
        self.keys_file = os.path.join(WORK, f"owner-{next(OWNER_NUMBERS)}.out")
        with open(self.keys_file, "w") as out:
            self.process = subprocess.Popen(args, stdout=out, text=True)
        wait_until(lambda: self.lines()[:1] == ["ready"] or self.process.poll() is not None, PATIENCE, "the owner")
        if self.lines()[:1] != ["ready"]:
            raise AssertionError(f"clipboard owner did not start: {args}")

    def lines(self):
        with open(self.keys_file) as keys:
            return keys.read().splitlines()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=PATIENCE)


def empty_clipboard():
    """An owner that replaces another one holding content may be read half from each within one poll; the clipboard
    is emptied first, and seen empty by the watcher, so that the next owner is read whole."""
    seen = log_count("clipboard is empty")
    xclip(b"")
    wait_until(lambda: log_count("clipboard is empty") > seen, 20, "the watcher to see the clipboard empty")


def invoke(session, command, args):
    answer = session.execute_async("""
        const done = arguments[arguments.length - 1];
        window.fw.invoke(arguments[0], arguments[1]).then(() => done('ok'), (error) => done('error: ' + error));""",
                                   command, args)
    assert answer == "ok", f"{command}: {answer}"


def expect_new_clip(session, before, kind, content_hash, formats, check):
    """Waits for exactly one new row and for its clipboard-changed event in the panel page. A content hash of None is
    left to `check`."""
    rows = wait_until(lambda: [row for row in clips() if row["id"] > before] or None, 20, f"a {kind} row")
    assert len(rows) == 1, f"expected one new row, got {[(r['id'], r['content_type']) for r in rows]}"
    row = rows[0]
    assert row["content_type"] == kind, row["content_type"]
    assert content_hash is None or row["content_hash"] == content_hash, (row["content_hash"], content_hash)
    assert list(row["formats"]) == [target for target, _ in formats], list(row["formats"])
    for target, data in formats:
        assert row["formats"][target] == data, f"{target}: {row['formats'][target][:80]!r}"
    check(row)
    event = wait_until(lambda: next((event for event in session.execute("return window.lkClipboardEvents;")
                                     if event["payload"].get("id") == row["id"]), None),
                       10, f"clipboard-changed for row {row['id']}")
    assert event["payload"]["content_type"] == kind, event
    assert event["keys"] == SUMMARY_KEYS, f"clipboard-changed keys as the page got them: {event['keys']}"
    print(f"  {kind}: row {row['id']} ok")
    return row["id"]


def last_id():
    rows = clips()
    return rows[-1]["id"] if rows else 0


def main():
    use_xclip_shim()
    write_settings()
    with app_session(APP) as session:
        wait_until(lambda: "clipboard is empty" in log_text(), 30, "the watcher's first poll")
        answer = session.execute_async("""
            const done = arguments[arguments.length - 1];
            window.lkClipboardEvents = [];
            window.fw.listen('clipboard-changed', (event) => window.lkClipboardEvents.push(
              {payload: event.payload || {}, keys: Object.keys(event.payload || {})}))
              .then(() => done('ok'), (error) => done('error: ' + error));""")
        assert answer == "ok", answer

        print("== plain text copied with xclip")
        text = "larkspur text clip \u00e9\u00e8".encode()
        before = last_id()
        xclip(text)
        expect_new_clip(session, before, "text", sha256("text:", text), [],
                        lambda row: expect(row["text_content"] == text.decode(), row["text_content"]))

        print("== a copy offering markup and text")
        markup = b"<p>larkspur <b>bold</b> markup</p>"
        plain = b"larkspur bold markup"
        before = last_id()
        owner = Owner([("text/html", markup), ("text/plain", plain), ("UTF8_STRING", plain)])
        html_id = expect_new_clip(session, before, "html", sha256("html:", markup),
                                  [("text/plain", plain), ("text/html", markup)],
                                  lambda row: expect(row["text_content"] == plain.decode(), row["text_content"]))
        owner.stop()

        print("== an image")
        png = scratch_file("copied.png", b"")
        subprocess.run(["convert", "-size", "37x23", "gradient:red-blue", f"PNG32:{png}"], check=True)
        with open(png, "rb") as image:
            png_bytes = image.read()
        before = last_id()
        xclip(png_bytes, "image/png")

        def stored_png_is_image(row):
            stored = scratch_file("stored.png", row["image_data"])
            size = subprocess.run(["identify", "-format", "%wx%h", stored], capture_output=True, text=True).stdout
            assert size == "37x23", size
            assert row["image_data"] == png_bytes, "the owner's own PNG is stored as it came"

        # The stored image is the image/png representation: it is not kept a second time.
        expect_new_clip(session, before, "image", sha256("image:", png_bytes), [], stored_png_is_image)

        print("== a file copied as text/uri-list")
        copied = scratch_file("copied file.txt", b"file body")
        uri_list = ("# a comment line\r\nfile://" + copied.replace(" ", "%20") + "\r\n").encode()
        before = last_id()
        xclip(uri_list, "text/uri-list")
        expect_new_clip(session, before, "file_path", sha256("filepath:", copied.encode()),
                        [("text/uri-list", uri_list)],
                        lambda row: expect(row["text_content"] == copied, row["text_content"]))

        print("== a copy while an ignored application has the focus is not stored")
        window = Owner([], title=IGNORED_TITLE)
        activate_titled("^" + re.escape(IGNORED_TITLE) + "$")
        before, dropped = last_id(), log_count("dropping change from ignored app: " + IGNORED_TITLE)
        xclip(b"secret typed in the password manager")
        wait_until(lambda: log_count("dropping change from ignored app: " + IGNORED_TITLE) > dropped, 20,
                   "the ignored-app line")
        window.stop()

        print("== a copy the owner marks as a password is not stored")
        marked = log_count("change marked as a password by its owner, not stored")
        owner = Owner([("UTF8_STRING", b"hunter2"), ("x-kde-passwordManagerHint", b"secret")])
        wait_until(lambda: log_count("change marked as a password by its owner, not stored") > marked, 20,
                   "the password line")
        owner.stop()

        print("== copying the same text again only bumps the live row")
        xclip(text)
        wait_until(lambda: any(row["content_hash"] == sha256("text:", text) for row in clips()), 5, "the text row")
        with contextlib.closing(sqlite3.connect(f"file:{DB}?mode=ro", uri=True)) as db:
            count_query = "SELECT use_count FROM clips WHERE content_hash = ?"
            wait_until(lambda: db.execute(count_query, (sha256("text:", text),)).fetchone()[0] == 2, 20,
                       "the use count to reach 2")
        assert last_id() == before, "a row was added for a copy the history must not keep"
        assert "hunter2" not in log_text() and "secret typed" not in log_text(), "clip content reached the log"

        # The clipboard holds the text row's content, the last capture: copying another row changes it.
        print("== the application's own copy of a clip adds no row")
        def rows_and_uses():
            query = f"SELECT count(*), (SELECT use_count FROM clips WHERE id = {html_id}) FROM clips"
            return subprocess.run(["sqlite3", DB, query], capture_output=True, text=True, check=True).stdout.strip()

        before, dropped = rows_and_uses().split("|"), log_count("dropping self-triggered change")
        invoke(session, "copy_clip", {"id": html_id})
        wait_until(lambda: log_count("dropping self-triggered change") > dropped, 20, "the own-write line")
        # The copy marks its row used once; storing the copy again would add a row or use it a second time.
        expected = f"{before[0]}|{int(before[1]) + 1}"
        assert rows_and_uses() == expected, f"rows and uses {rows_and_uses()}, expected {expected}"
        print(f"  own copy of row {html_id}: no new row, used once more")

        print("== a file list ended by a NUL, as a file manager offers it, stored and pasted back byte-exact")
        files = [scratch_file("two words.txt", b"1"), scratch_file("\u00fcn\u00efcode.txt", b"2")]
        uris = ["file://" + urllib.parse.quote(path) for path in files]
        uri_list = "\r\n".join(uris).encode()
        empty_clipboard()
        before = last_id()
        owner = Owner([("text/uri-list", uri_list + b"\0"),
                       ("x-special/gnome-copied-files", ("copy\n" + "\n".join(uris)).encode() + b"\0")])
        files_id = expect_new_clip(session, before, "file_path", sha256("filepath:", "\n".join(files).encode()),
                                   [("text/uri-list", uri_list)],
                                   lambda row: expect(row["text_content"] == "\n".join(files), row["text_content"]))
        owner.stop()
        # The paste back is the last capture again: it ends as the own write or as the repeat of the last capture.
        def left_out():
            return log_count("dropping self-triggered change") + log_count("dedup hit")

        dropped = left_out()
        invoke(session, "copy_clip", {"id": files_id})
        # A reader of text/uri-list, as a file manager's paste is, gets both paths.
        pasted = subprocess.run(["xclip", "-selection", "clipboard", "-target", "text/uri-list", "-o"],
                                capture_output=True, check=True, timeout=PATIENCE).stdout
        paths = [urllib.parse.unquote_to_bytes(line[len(b"file://"):]) for line in pasted.split(b"\n")]
        assert paths == [path.encode() for path in files], pasted
        wait_until(lambda: left_out() > dropped, 20, "the paste back left out of the history")
        assert last_id() == files_id, "the paste back added a row"

        print("== markup ended by a NUL")
        markup = b"<p>larkspur <i>ended</i> markup</p>"
        plain = b"larkspur ended markup"
        empty_clipboard()
        before = last_id()
        owner = Owner([("text/html", markup + b"\0"), ("text/plain", plain), ("UTF8_STRING", plain)])
        expect_new_clip(session, before, "html", sha256("html:", markup), [("text/plain", plain), ("text/html", markup)],
                        lambda row: expect(row["text_content"] == plain.decode(), row["text_content"]))
        owner.stop()

        print("== markup alone, as a browser offers a selection holding only a picture")
        markup = b"<meta charset='utf-8'><img src=\"https://larkspur.test/only-a-picture.png\"/>"
        before = last_id()
        owner = Owner([("text/html", markup)])
        expect_new_clip(session, before, "html", sha256("html:", markup), [("text/html", markup)],
                        lambda row: expect(row["text_content"] == "", row["text_content"]))
        owner.stop()

        print("== a paste into a terminal sends its paste keys; a copy 0.3 s after it is stored")
        terminal = Owner([], title=TERMINAL_TITLE, wm_class="xterm,XTerm")
        activate_titled("^" + re.escape(TERMINAL_TITLE) + "$")
        current = b"larkspur clip already on the clipboard"
        before = last_id()
        xclip(current)
        current_id = expect_new_clip(session, before, "text", sha256("text:", current), [], lambda row: None)
        # The clip pasted is the one the clipboard holds: the paste changes nothing the watcher could see.
        invoke(session, "paste_clip", {"id": current_id})
        time.sleep(0.3)  # not a wait for anything: the user's next copy comes this soon
        right_after = b"larkspur copy right after a paste"
        before = last_id()
        xclip(right_after)
        expect_new_clip(session, before, "text", sha256("text:", right_after), [], lambda row: None)
        wait_until(lambda: "key shift+Insert" in terminal.lines(), 20, "Shift+Insert in the terminal")
        assert terminal.lines()[1:] == ["key shift+Insert"], terminal.lines()
        terminal.stop()

        print("== a format of 200 MiB is read up to the cap only and dropped; memory stays bounded")
        pid = app_pid()
        with open(f"/proc/{pid}/clear_refs", "w") as refs:
            refs.write("5")  # the peak resident size starts again from now
        resident = memory_kib(pid, "VmRSS")
        warned = log_count("[clipboard] format text/html too large")
        huge_plain = b"larkspur huge markup"
        open(HUGE_SWITCH, "w").close()
        before = last_id()
        owner = Owner([("text/html", b"<p>huge</p>"), ("text/plain", huge_plain), ("UTF8_STRING", huge_plain)])
        expect_new_clip(session, before, "text", sha256("text:", huge_plain), [("text/plain", huge_plain)],
                        lambda row: expect(row["text_content"] == huge_plain.decode(), row["text_content"]))
        owner.stop()
        os.remove(HUGE_SWITCH)
        grown = memory_kib(pid, "VmHWM") - resident
        # Reading up to the cap costs about twice the cap at its peak (a growing buffer is copied once); reading the
        # whole format would cost at least its size.
        assert grown < 160 << 10, f"the app's resident memory grew by {grown >> 10} MiB reading a 200 MiB format"
        assert log_count("[clipboard] format text/html too large") > warned, "no line for the dropped format"
        print(f"  peak growth {grown >> 10} MiB")

    print("clipboard capture ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
