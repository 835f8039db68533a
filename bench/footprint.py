#!/usr/bin/env python3
"""Footprint and responsiveness of the whole application beside CopyQ, one after the other on the same test
desktop, so neither loads the machine while the other is measured:
- start -> ready, median and p95 of several starts: ours until its tray icon registers with the desktop's
  status-notifier watcher, CopyQ until `copyq eval 1` answers;
- idle PSS and USS of the whole process tree (web and network processes included) 20 s after start;
- the same once the panel and the settings window were opened and closed (CopyQ: its main window), 10 s after the
  last close;
- hotkey -> panel mapped, median and p95: ours by its panel hotkey (xdotool), CopyQ by `copyq show`; the time runs
  from just before the command starts to the window's MapNotify, read on a display connection of the bench's own
  while the command still runs.
Usage: tests/desktop/kit/with-desktop /usr/bin/python3 bench/footprint.py BUILD/src/larkspurnote [shows] [starts]
(needs copyq, xdotool; /usr/bin/python3 for the kit's status-notifier watcher). LK_BENCH_APP_LOG=FILE keeps our
application's output. Figures from a loaded machine wander: other programs sharing the libraries lower PSS."""
import ctypes
import json
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "desktop", "kit"))
from status_notifier_watcher import FakeWatcher  # noqa: E402

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
APP = os.path.abspath(sys.argv[1])
SHOWS = int(sys.argv[2]) if len(sys.argv) > 2 else 20
STARTS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
IDENTIFIER = json.load(open(os.path.join(SOURCE, "config/app.json")))["identifier"]
PANEL_KEYS = "ctrl+shift+v"
IDLE_SECONDS = 20
SETTLE_SECONDS = 10
PATIENCE = 60


# ---- X11: waiting for a window to be mapped ------------------------------------------------------------------------

class XAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class XEvent(ctypes.Union):
    _fields_ = [("any", XAnyEvent), ("pad", ctypes.c_long * 24)]


class MapWatch:
    """MapNotify and UnmapNotify of chosen windows, on a connection of our own."""
    STRUCTURE_NOTIFY = 1 << 17
    MAP_NOTIFY, UNMAP_NOTIFY = 19, 18

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XSelectInput", "XPending", "XNextEvent", "XFlush", "XConnectionNumber"):
            getattr(self.x, name).argtypes = {
                "XSelectInput": [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long],
                "XNextEvent": [ctypes.c_void_p, ctypes.POINTER(XEvent)],
            }.get(name, [ctypes.c_void_p])
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")
        self.fd = self.x.XConnectionNumber(self.display)

    def watch(self, window):
        self.x.XSelectInput(self.display, int(window), self.STRUCTURE_NOTIFY)
        self.x.XFlush(self.display)
        self.drain()

    def drain(self):
        event = XEvent()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(event))

    def wait(self, window, kind, timeout=PATIENCE):
        """The monotonic time of the next event of that kind on that window."""
        deadline = time.monotonic() + timeout
        event = XEvent()
        while True:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, ctypes.byref(event))
                if event.any.type == kind and event.any.window == int(window):
                    return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"window {window} gave no event {kind}")
            select.select([self.fd], [], [], left)


def visible_window(name=None, class_name=None):
    args = ["xdotool", "search", "--onlyvisible"] + (["--name", name] if name else ["--class", class_name])
    found = subprocess.run(args, capture_output=True, text=True).stdout.split()
    return found[0] if found else None


def poll(probe, what, timeout=PATIENCE):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError(f"no {what} within {timeout} s")


# ---- processes -------------------------------------------------------------------------------------------------

def process_tree(root):
    pids, i = [root], 0
    while i < len(pids):
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    stat = open(f"/proc/{entry}/stat").read()
                except OSError:
                    continue
                if stat[stat.rfind(")") + 2:].split()[1] == str(pids[i]):
                    pids.append(int(entry))
        i += 1
    return pids


def memory_mib(root):
    """PSS and USS of each process of the tree and their sums, in MiB. PSS splits shared pages among every process
    that maps them, so it falls when other programs of the same libraries run; USS (private pages) does not."""
    parts, pss, uss = {}, 0.0, 0.0
    for pid in process_tree(root):
        try:
            comm = open(f"/proc/{pid}/comm").read().strip()
            fields = dict(line.split()[:2] for line in open(f"/proc/{pid}/smaps_rollup") if line.endswith("kB\n"))
        except OSError:
            continue
        p = int(fields["Pss:"]) / 1024
        u = (int(fields["Private_Clean:"]) + int(fields["Private_Dirty:"])) / 1024
        parts[f"{comm}[{pid}]"] = (p, u)
        pss, uss = pss + p, uss + u
    return (pss, uss), parts


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=PATIENCE)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def percentiles(values):
    ordered = sorted(values)
    return statistics.median(ordered), ordered[min(len(ordered) - 1, int(round(0.95 * (len(ordered) - 1))))]


# ---- the two managers --------------------------------------------------------------------------------------------

class Ours:
    name = "Larkspurnote"

    def __init__(self, watcher):
        self.watcher = watcher
        self.home = tempfile.mkdtemp(prefix="lk-footprint.")
        data = os.path.join(self.home, "data", IDENTIFIER)
        os.makedirs(data, mode=0o700)
        with open(os.path.join(data, "settings.json"), "w") as out:
            # hotkey and max_clips are required: without either the file is set aside and the defaults (which open
            # the settings window at start) apply.
            json.dump({"hotkey": "CmdOrCtrl+Shift+V", "max_clips": 500, "tray_only": True}, out)
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"))
        self.log = open(os.environ.get("LK_BENCH_APP_LOG", os.devnull), "w")
        self.process = None
        self.item = None

    def start(self):
        count = self.watcher.item_count()
        began = time.monotonic()
        self.process = subprocess.Popen([APP], env=self.env, stdout=subprocess.DEVNULL, stderr=self.log)
        self.item = self.watcher.wait_for_item(count + 1, PATIENCE)
        return time.monotonic() - began

    def stop(self):
        stop(self.process)

    def root(self):
        return self.process.pid

    def show(self):
        return subprocess.Popen(["xdotool", "key", PANEL_KEYS])

    def hide(self):
        subprocess.run(["xdotool", "key", PANEL_KEYS], check=True)  # the hotkey toggles

    def find_panel(self):
        return visible_window(name="^Larkspurnote$")

    def open_other_windows(self):
        entry = next(e for e in self.item.menu() if e.label == "Settings...")
        self.item.click(entry)
        window = poll(lambda: visible_window(name="^Larkspurnote Settings$"), "settings window")
        # Closed as a user closes it, through the window manager: `xdotool windowclose` destroys the window under
        # the application instead, which no user can do.
        subprocess.run(["xdotool", "windowactivate", "--sync", window, "key", "--clearmodifiers", "alt+F4"],
                       check=False)
        poll(lambda: not visible_window(name="^Larkspurnote Settings$"), "settings window closed")

    def clean(self):
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


class CopyQ:
    name = "CopyQ"

    def __init__(self, _watcher):
        self.folder = tempfile.mkdtemp(prefix="copyq-footprint.")
        self.session = f"lkfoot{os.getpid()}"
        self.env = dict(os.environ, COPYQ_SETTINGS_PATH=self.folder, QT_QPA_PLATFORM="xcb")
        self.process = None

    def cli(self, *args, timeout=PATIENCE):
        return subprocess.run(["copyq", "-s", self.session, *args], env=self.env, capture_output=True, text=True,
                              timeout=timeout)

    def start(self):
        began = time.monotonic()
        self.process = subprocess.Popen(["copyq", "-s", self.session], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        poll(lambda: self.cli("eval", "1").returncode == 0, "answer from copyq", PATIENCE)
        return time.monotonic() - began

    def stop(self):
        self.cli("exit")
        try:
            self.process.wait(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            stop(self.process)

    def root(self):
        return self.process.pid

    def show(self):
        return subprocess.Popen(["copyq", "-s", self.session, "show"], env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def hide(self):
        self.cli("hide")

    def find_panel(self):
        return visible_window(class_name="copyq")

    def open_other_windows(self):
        pass

    def clean(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def measure(manager):
    figures = {}
    starts = []
    for _ in range(STARTS):
        starts.append(manager.start())
        manager.stop()
    figures["start"] = percentiles([s * 1000 for s in starts])

    manager.start()
    try:
        time.sleep(IDLE_SECONDS)
        figures["idle"], figures["idle_parts"] = memory_mib(manager.root())

        watch = MapWatch()
        manager.show().wait()
        panel = poll(manager.find_panel, f"{manager.name}'s panel")
        watch.watch(panel)
        time.sleep(0.5)  # a toggle within the panel's grace time after showing is ignored
        manager.hide()
        poll(lambda: not manager.find_panel(), f"{manager.name}'s panel hidden")
        shows = []
        for _ in range(SHOWS):
            time.sleep(0.5)  # beyond the panel's toggle grace time
            watch.drain()
            began = time.monotonic()
            # The command runs beside the wait: xdotool and CopyQ's command line both return well after the window
            # is mapped, and the map is timed when it is read.
            command = manager.show()
            shows.append((watch.wait(panel, MapWatch.MAP_NOTIFY) - began) * 1000)
            command.wait()
            time.sleep(0.4)
            manager.hide()
            watch.wait(panel, MapWatch.UNMAP_NOTIFY)
        figures["show"] = percentiles(shows)

        manager.open_other_windows()
        time.sleep(SETTLE_SECONDS)
        figures["after"], figures["after_parts"] = memory_mib(manager.root())
    finally:
        manager.stop()
        manager.clean()
    return figures


def main():
    watcher = FakeWatcher()
    results = [(kind.name, measure(kind(watcher))) for kind in (Ours, CopyQ)]
    (ours_name, ours), (theirs_name, theirs) = results
    print(f"{'':44} {ours_name:>14} {theirs_name:>14} {'ratio':>7}")

    def row(label, a, b, unit):
        print(f"{label:44} {a:>11.1f} {unit:2} {b:>11.1f} {unit:2} {a / b if b else float('inf'):>7.2f}")

    row("start -> ready, median", ours["start"][0], theirs["start"][0], "ms")
    row("start -> ready, p95", ours["start"][1], theirs["start"][1], "ms")
    row(f"idle PSS, whole tree, {IDLE_SECONDS} s after start", ours["idle"][0], theirs["idle"][0], "MB")
    row(f"idle USS, whole tree, {IDLE_SECONDS} s after start", ours["idle"][1], theirs["idle"][1], "MB")
    row("PSS after panel (and settings) opened, closed", ours["after"][0], theirs["after"][0], "MB")
    row("USS after panel (and settings) opened, closed", ours["after"][1], theirs["after"][1], "MB")
    row("show -> panel mapped, median", ours["show"][0], theirs["show"][0], "ms")
    row("show -> panel mapped, p95", ours["show"][1], theirs["show"][1], "ms")
    for name, figures in results:
        for key in ("idle_parts", "after_parts"):
            print(f"{name} {key} (PSS/USS MB): "
                  + ", ".join(f"{k} {p:.1f}/{u:.1f}" for k, (p, u) in figures[key].items()))


if __name__ == "__main__":
    main()
