#!/usr/bin/env python3
"""Copies the history must take apart before trusting them, in the real application: pictures whose header states
more pixels than the limits are refused before decoding (the process's peak memory stays low), a large noise picture
within them is stored whole, and a text holding a NUL is kept whole.
Usage: clipboard_limits.py APP CLIPBOARD_OWNER"""
import contextlib
import hashlib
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
import app_log  # noqa: E402
import bridge_webdriver  # noqa: E402

APP, OWNER = sys.argv[1], sys.argv[2]
DATA = bridge_webdriver.data_dir(os.environ["LK_SOURCE_DIR"])
DB = os.path.join(DATA, "larkspurnote.db")
WORK = tempfile.mkdtemp(prefix="lk-limits.")
PEAK_LIMIT_MB = 400
STALLED = "the clipboard owner stopped answering"


def log_text():
    return app_log.log_text(DATA)


def wait_until(condition, seconds, what):
    return app_log.wait_until(DATA, condition, seconds, what)


def rows():
    if not os.path.exists(DB):
        return []
    with contextlib.closing(sqlite3.connect(f"file:{DB}?mode=ro", uri=True)) as db:
        return db.execute("SELECT id, content_type, text_content, image_data, content_hash FROM clips ORDER BY id") \
            .fetchall()


def last_id():
    found = rows()
    return found[-1][0] if found else 0


def png(width, height, depth, color_type, rows_of_bytes):
    """A PNG written row by row (filter byte 0), so pictures far larger than this test's memory can be made."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    compressor = zlib.compressobj(9)
    data = b"".join(compressor.compress(b"\0" + row) for row in rows_of_bytes) + compressor.flush()
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def save(name, data):
    path = os.path.join(WORK, name)
    with open(path, "wb") as out:
        out.write(data)
    return path


class Owner:
    """A toolkit program holding the clipboard, as image viewers do: it answers large transfers in large pieces."""

    def __init__(self, target, data):
        self.process = subprocess.Popen([OWNER, f"{target}={save('offer', data)}"], stdout=subprocess.PIPE, text=True)
        if self.process.stdout.readline().strip() != "ready":
            raise AssertionError("the clipboard owner did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def watcher_sees_the_owner_leave():
    """Each picture starts on a clipboard the watcher has seen emptied, so no sighting of the last one counts."""
    start = len(log_text())
    wait_until(lambda: "clipboard is empty" in log_text()[start:], 30, "the watcher to see the clipboard emptied")


def copy(data, target):
    subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-i"], input=data, check=True)


def megabytes(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise AssertionError(f"no {field} for {pid}")


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as refs:
        refs.write("5")  # the peak resident size starts again from the current one


def main():
    os.makedirs(DATA, mode=0o700, exist_ok=True)
    with open(os.path.join(DATA, "settings.json"), "w") as out:
        json.dump({"hotkey": "CmdOrCtrl+Shift+V", "max_clips": 500, "tray_only": True}, out)
    app = subprocess.Popen([APP], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: "clipboard is empty" in log_text(), 60, "the watcher's first poll")

        print("== pictures beyond the pixel limits are refused before decoding")
        blank = png(20000, 20000, 8, 0, (bytes(20000) for _ in range(20000)))
        noise = png(13000, 13000, 1, 0, (os.urandom(1625) for _ in range(13000)))
        for name, data, size in [("blank", blank, "20000x20000"), ("noise", noise, "13000x13000")]:
            before, log_start = last_id(), len(log_text())
            reset_peak(app.pid)
            owner = Owner("image/png", data)

            def watcher_done():
                # Each sighting is refused again until the watcher gives the change up, or until the owner stops
                # answering on a busy machine; a stalled owner is read again only on its next change.
                since = log_text()[log_start:]
                refused = since.find(f"image too large: {size}")
                return "no kind extracted after" in since or (
                    refused >= 0 and STALLED in since[refused:])
            wait_until(watcher_done, 60, f"the {name} refusals")
            owner.stop()
            watcher_sees_the_owner_leave()
            peak = megabytes(app.pid, "VmHWM")
            print(f"  {name} {size} PNG of {len(data) / 2**20:.1f} MiB: peak {peak:.0f} MB")
            assert peak < PEAK_LIMIT_MB, f"peak {peak:.0f} MB while refusing the {name} picture"
            assert app.poll() is None, "the application ended"
            assert f"image too large: {size}" in log_text()[log_start:], \
                f"the {name} picture was not refused for its size"
            assert last_id() == before, "a refused picture was stored"

        print("== a large noise picture within the limits is stored whole")
        noise_rgb = png(3000, 2400, 8, 2, (os.urandom(9000) for _ in range(2400)))
        before = last_id()
        reset_peak(app.pid)
        # A transfer that moves is never cut off; should the owner stop answering on a busy machine, the watcher
        # takes it for a stalled owner, not for an empty clipboard, and reads the picture again when it is offered
        # again (a few times at most).
        for attempt in range(3):
            offered_at = len(log_text())
            owner = Owner("image/png", noise_rgb)
            wait_until(lambda: last_id() > before or STALLED in log_text()[offered_at:], 60,
                       "the stored noise picture")
            owner.stop()
            if last_id() > before:
                break
            print(f"  attempt {attempt + 1}: the owner stopped answering")
            watcher_sees_the_owner_leave()
        assert last_id() > before, "the noise picture was never stored"
        peak = megabytes(app.pid, "VmHWM")
        print(f"  3000x2400 noise PNG of {len(noise_rgb) / 2**20:.1f} MiB stored: peak {peak:.0f} MB")
        assert peak < PEAK_LIMIT_MB, f"peak {peak:.0f} MB while storing the noise picture"
        stored = [row for row in rows() if row[0] > before]
        assert len(stored) == 1 and stored[0][1] == "image", stored
        size = subprocess.run(["identify", "-format", "%wx%h", save("stored.png", stored[0][3])],
                              capture_output=True, text=True, check=True).stdout
        assert size == "3000x2400", size

        print("== a text holding a NUL is kept whole")
        text = b"before the NUL\0after the NUL"
        before = last_id()
        copy(text, "UTF8_STRING")
        wait_until(lambda: last_id() > before, 30, "the text row")
        row = [row for row in rows() if row[0] > before][-1]
        assert row[1] == "text", row[1]
        assert row[2] == text.decode(), repr(row[2])
        assert row[4] == hashlib.sha256(b"text:" + text).hexdigest(), row[4]

        with contextlib.closing(sqlite3.connect(f"file:{DB}?mode=ro", uri=True)) as db:
            assert db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
        assert app.poll() is None, "the application ended"
    finally:
        app.terminate()
        app.wait(timeout=20)
    print("clipboard limits ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
