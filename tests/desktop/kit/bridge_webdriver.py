#!/usr/bin/env python3
"""WebDriver client for the desktop tests (W3C WebDriver over loopback HTTP to WebKitWebDriver), and, run as a
program, the bridge test: drives the bridge test app, clicks the page's button, then reads the command answers, the
received event and the subframe's refused call from the page."""
import contextlib
import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.request
from pathlib import Path


# No wait gives up sooner: a loaded 2-core machine takes many times longer for a step than a quiet one, and a wait
# only runs to its deadline when what it waits for never comes.
PATIENCE = 60


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"

    def call(self, method, path, body=None, timeout=3 * PATIENCE):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.load(response)["value"]
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"{method} {path}: {error.code} {error.read().decode(errors='replace')}")
        except TimeoutError:
            raise RuntimeError(f"{method} {path}: WebDriver gave no answer within {timeout} s") from None

    def wait_ready(self, process, deadline):
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise RuntimeError("WebKitWebDriver ended early")
            try:
                if self.call("GET", "/status", timeout=2).get("ready"):
                    return
            except (OSError, RuntimeError):
                pass
            time.sleep(0.1)  # the driver offers no readiness signal other than answering
        raise RuntimeError("WebKitWebDriver did not start")


def poll_until(condition, seconds=PATIENCE):
    """Polls a condition until it gives something true or the time is up; answers its last value. The deadline is
    `seconds` or PATIENCE, whichever is longer."""
    deadline = time.monotonic() + max(seconds, PATIENCE)
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(0.1)


def wait_until(condition, seconds, what):
    """Polls a condition until it gives something true; fails naming what did not happen."""
    value = poll_until(condition, seconds)
    if not value:
        raise AssertionError(f"timed out waiting for {what}")
    return value


def page_until(page, expression, seconds=20):
    """Polls a page expression until it is truthy."""
    return wait_until(lambda: page.execute(f"return ({expression});"), seconds, expression)


def type_keys(page, text):
    """Presses and releases each key in turn on whatever has the keyboard focus, as a user typing would."""
    strokes = []
    for key in text:
        strokes += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
    page.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": strokes}]})
    page.call("DELETE", "/actions")


def data_dir(source):
    """The application's data folder under the test's private home; `source` is the source tree."""
    identifier = json.loads((Path(source) / "config" / "app.json").read_text())["identifier"]
    base = Path(os.environ.get("XDG_DATA_HOME") or Path.home() / ".local" / "share")
    return base / identifier


def show_state(page, data):
    """What the page and the log showed when a step failed."""
    try:
        print("page text:", page.execute("return document.body.innerText;"), file=sys.stderr)
    except Exception as error:  # the page may be gone; the log still helps
        print(f"page text unavailable: {error}", file=sys.stderr)
    for log in sorted((data / "logs").glob("larkspurnote.log.*")):
        print(log.read_text(errors="replace")[-6000:], file=sys.stderr)


def write_tray_only_settings(app, data):
    """A first start writes the default settings; they are then switched to tray-only, so that no settings window
    opens and takes the focus from the windows under test."""
    settings = data / "settings.json"
    process = subprocess.Popen([app], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + PATIENCE
        while not settings.exists() or not settings.read_text().strip().endswith("}"):
            if time.monotonic() > deadline:
                raise RuntimeError("the first start wrote no settings")
            time.sleep(0.1)  # nothing announces the file; it appears during start-up
    finally:
        process.terminate()
        process.wait(timeout=PATIENCE)
    values = json.loads(settings.read_text())
    values["tray_only"] = True
    settings.write_text(json.dumps(values, indent=2))


def make_png(path, spec, size="320x200"):
    subprocess.run(["convert", "-size", size, *spec, str(path)], check=True)


class Clipboard:
    """Owns the clipboard through xclip processes kept in the foreground, so each one can be ended by its id."""

    def __init__(self):
        self.owners = []

    def copy(self, target, data):
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        owner.stdin.write(data)
        owner.stdin.close()
        self.owners.append(owner)

    def copy_markup(self, owner_program, folder, markup, text):
        """Offers markup and text at once through `owner_program`, which one xclip cannot."""
        (folder / "copy.html").write_text(markup)
        (folder / "copy.txt").write_text(text)
        owner = subprocess.Popen([owner_program, f"text/html={folder / 'copy.html'}",
                                  f"UTF8_STRING={folder / 'copy.txt'}"],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.owners.append(owner)
        if owner.stdout.readline().strip() != "ready":
            raise RuntimeError("the clipboard owner did not start")

    @staticmethod
    def text():
        done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=PATIENCE)
        return done.stdout.decode(errors="replace") if done.returncode == 0 else None

    def close(self):
        for owner in self.owners:
            if owner.poll() is None:
                owner.terminate()
                owner.wait(timeout=PATIENCE)


class Session:
    """One automation session: the application started by the driver, its first declared window under control."""

    def __init__(self, driver, session_id):
        self.driver = driver
        self.id = session_id
        self.pages = {}  # window handle -> the page it shows

    def call(self, method, path, body=None, timeout=3 * PATIENCE):
        return self.driver.call(method, f"/session/{self.id}{path}", body, timeout)

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """Runs a script whose last argument is the callback that answers."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def invoke(self, command, payload):
        """The page's answer to one of the application's commands: ("ok", value) or ("error", text)."""
        return tuple(self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.fw.invoke(arguments[0], arguments[1]).then(v => done(['ok', v]), e => done(['error', String(e)]));",
            command, payload))

    def windows(self, *urls):
        """Waits until a window shows each page (its address up to any query) and answers {url: handle}. The
        application's windows never leave their page, so each window's page is asked for only once."""
        def located():
            found = {}
            for handle in self.call("GET", "/window/handles"):
                if handle not in self.pages:
                    try:
                        self.call("POST", "/window", {"handle": handle})
                        page = self.call("GET", "/url").split("?")[0]
                    except RuntimeError:  # a window that closed since it was listed
                        continue
                    if page.startswith("about:"):
                        continue  # still on its way to its page
                    self.pages[handle] = page
                if self.pages[handle] in urls:
                    found.setdefault(self.pages[handle], handle)
            return found if len(found) == len(urls) else None
        return wait_until(located, PATIENCE, "the windows of " + ", ".join(urls))

    def switch_to_page(self, url):
        """Drives the window that shows the page `url` (its query aside) once there is one; answers its handle."""
        handle = self.windows(url)[url]
        self.call("POST", "/window", {"handle": handle})
        return handle

    def element(self, css):
        found = self.call("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        """A real pointer click in the middle of the element: mouse-down, focus change, mouse-up, click."""
        self.call("POST", f"/element/{self.element(css)}/click", {})

    def drag(self, points):
        """A left-button drag through window points (viewport pixels): pressed at the first, released at the last."""
        moves = [{"type": "pointerMove", "origin": "viewport", "x": x, "y": y, "duration": 50} for x, y in points]
        self.call("POST", "/actions", {"actions": [{"type": "pointer", "id": "mouse",
                                                    "parameters": {"pointerType": "mouse"}, "actions": [
            moves[0], {"type": "pointerDown", "button": 0}, *moves[1:], {"type": "pointerUp", "button": 0}]}]})
        self.call("DELETE", "/actions")

    def press(self, *keys):
        """Presses and releases each key in turn on the focused element (WebDriver key values, see KEYS)."""
        actions = [{"type": kind, "value": key} for key in keys for kind in ("keyDown", "keyUp")]
        self.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.call("DELETE", "/actions")

    def chord(self, *keys):
        """Holds the keys down in turn, then lets them go in reverse order: KEYS["Control"], KEYS["Enter"]."""
        actions = [{"type": "keyDown", "value": key} for key in keys]
        actions += [{"type": "keyUp", "value": key} for key in reversed(keys)]
        self.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.call("DELETE", "/actions")


# WebDriver's code points for the keys without a character of their own.
KEYS = {"Escape": "\ue00c", "End": "\ue010", "Home": "\ue011", "ArrowUp": "\ue013", "ArrowDown": "\ue015",
        "Enter": "\ue007", "Control": "\ue009"}


@contextlib.contextmanager
def app_session(binary, args=()):
    """Starts WebKitWebDriver and the application under automation; both end with the block."""
    port = free_port()
    driver_process = subprocess.Popen(["WebKitWebDriver", f"--port={port}", "--host=127.0.0.1"])
    driver = Driver(port)
    session = None
    try:
        driver.wait_ready(driver_process, time.monotonic() + PATIENCE)
        capabilities = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--fw-automation", *args]}}}}
        session = Session(driver, driver.call("POST", "/session", capabilities)["sessionId"])
        # A page script may wait out a deadline of its own. The driver waits for a page's load to end before most
        # commands; it gives up on that before this client gives up on the driver, so a stuck load is an error the
        # test can name rather than a silent hang.
        session.call("POST", "/timeouts", {"script": 2 * PATIENCE * 1000, "pageLoad": 2 * PATIENCE * 1000})
        yield session
    finally:
        if session:
            try:
                session.call("DELETE", "", timeout=PATIENCE)
            except Exception as error:  # the app may already be gone; the driver is stopped either way
                print(f"closing the session: {error}", file=sys.stderr)
        driver_process.terminate()
        driver_process.wait(timeout=PATIENCE)


def main(app):
    with app_session(app) as session:
        url = session.call("GET", "/url")
        assert url == "app://localhost/index.html", url

        button = session.call("POST", "/element", {"using": "css selector", "value": "#run"})
        element = next(iter(button.values()))
        session.call("POST", f"/element/{element}/click", {})
        result = session.execute_async("window.testResult.then(arguments[0]);")
        got = dict(line.split("=", 1) for line in result.split("\n"))
        print(json.dumps(got, indent=1))

        failures = []

        def expect(name, ok):
            if not ok:
                failures.append(f"{name}: {got.get(name)!r}")

        expect("done", got["done"] == "yes")
        expect("loop", json.loads(got["loop"]) == {"text": "hello", "mainThread": True})
        expect("task", json.loads(got["task"]) == {"sum": 42, "mainThread": False})
        expect("bytes", got["bytes"] == "true:255,3,2,1")
        expect("missing", got["missing"] == "Command no_such_command not found")
        expect("event", json.loads(got["event"]) == {"n": 1, "text": "quote \" and </script> and ${x}"})
        expect("frame", got["frame"].startswith("refused: Command loop_echo refused"))
        if failures:
            print("bridge_webdriver: FAILED\n" + "\n".join(failures), file=sys.stderr)
            return 1
        print("bridge_webdriver: ok")
        return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
