#!/usr/bin/env python3
"""The tray and the settings window of the real application, seen from outside: a fake status-notifier watcher
on the private session bus receives the tray icon, whose menu is read and clicked through its exported dbusmenu;
the settings window and the user guide its menu opens are measured through the window manager, and the usage events
read from the fake vendor service it is pointed at. A bare app with only the tray shows the badge, and gets its icon
registered even when its indicator misses the watcher."""
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "kit"))
from app_log import log_text  # noqa: E402
from bridge_webdriver import PATIENCE, app_session, poll_until  # noqa: E402
from checklist import Checklist  # noqa: E402
from fake_service import FakeService  # noqa: E402
import screen  # noqa: E402
from status_notifier_watcher import FakeWatcher  # noqa: E402
from gi.repository import GLib  # noqa: E402

APP, TRAY_APP, SLOW_BUS_FETCH, FAKE_SERVICE = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
SOURCE_DIR = os.environ["LK_SOURCE_DIR"]
IDENTIFIER = json.load(open(os.path.join(SOURCE_DIR, "config", "app.json")))["identifier"]
VERSION = json.load(open(os.path.join(SOURCE_DIR, "config", "app.json")))["version"]

TEXTS = {
    "en": ["Show/Hide Larkspurnote", "User Guide", "Settings...", "Quit Larkspurnote"],
    "de": ["Larkspurnote ein-/ausblenden", "Benutzerhandbuch", "Einstellungen...", "Larkspurnote beenden"],
}
SETTINGS_TITLE = {"en": "Larkspurnote Settings", "de": "Larkspurnote-Einstellungen"}
GUIDE_TITLE = {"en": "Larkspurnote User Guide", "de": "Larkspurnote-Benutzerhandbuch"}
GUIDE_TOPICS = ["Getting Started", "Clipboard Panel", "Search & Filters", "Screenshot Tool", "Screen Recording",
                "Scroll Capture", "Preview & Edit", "Translation", "Keyboard Shortcuts", "Settings"]
LOCALE = {"en": "en_US.UTF-8", "de": "de_DE.UTF-8"}

checks = Checklist()


def settled(probe, timeout=PATIENCE):
    """The probe's answer once it stops failing and gives something: a freshly registered item exports its
    properties and fills its menu a moment after it registers."""
    def attempt():
        try:
            return probe()
        except GLib.Error:
            return None
    return poll_until(attempt, timeout)


def fresh_environment(language, service):
    home = tempfile.mkdtemp(prefix="lk-tray-home.")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=f"{home}/.local/share", XDG_CONFIG_HOME=f"{home}/.config",
               XDG_CACHE_HOME=f"{home}/.cache", LARKSPURNOTE_LOG="debug", LANG=LOCALE[language],
               LK_TEST_SERVICE_ORIGIN=service.origin)
    for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        env.pop(variable, None)
    return env, Path(env["XDG_DATA_HOME"]) / IDENTIFIER


def logged_at(text, message):
    """When the first log line holding the message was written."""
    for line in text.splitlines():
        if message in line:
            return datetime.datetime.strptime(line.split(" ", 1)[0], "%Y-%m-%dT%H:%M:%S.%fZ")
    return None


def menu_summary(item):
    return [("-" if entry.separator else entry.label, entry.enabled) for entry in item.menu()]


def expected_menu(language, first, first_enabled):
    show, guide, settings, quit_text = TEXTS[language]
    return [(first, first_enabled), ("-", True), (show, True), (guide, True), (settings, True), ("-", True),
            (quit_text, True)]


def visible_windows(title):
    return screen.visible_windows(f"^{re.escape(title)}$")


def window_facts(window_id):
    props = subprocess.run(["xprop", "-id", window_id, "_NET_WM_NAME", "WM_NORMAL_HINTS"], capture_output=True,
                           text=True).stdout
    info = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True).stdout
    number = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))  # noqa: E731
    name = re.search(r'_NET_WM_NAME\(UTF8_STRING\) = "(.*)"', props)
    minimum = re.search(r"program specified minimum size: (\d+) by (\d+)", props)
    return {
        "name": name.group(1) if name else None,
        "size": (number("Width"), number("Height")),
        "position": (number("Absolute upper-left X"), number("Absolute upper-left Y")),
        "minimum": (int(minimum.group(1)), int(minimum.group(2))) if minimum else None,
    }


def check_settings_window(case, language, window_id):
    facts = window_facts(window_id)
    checks.expect(f"{case}: settings window title", facts["name"] == SETTINGS_TITLE[language], facts["name"])
    checks.expect(f"{case}: settings window size", facts["size"] == (820, 640), facts["size"])
    checks.expect(f"{case}: settings window minimum size", facts["minimum"] == (680, 520), facts["minimum"])
    # Centred on the 1920 x 1080 screen; the frame the window manager adds shifts the content a little.
    x, y = facts["position"]
    checks.expect(f"{case}: settings window centred", abs(x - 550) <= 20 and abs(y - 220) <= 40, facts["position"])


def active_window():
    found = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True)
    return str(int(found.stdout)) if found.returncode == 0 else None


def check_user_guide_item(language, item):
    """The menu's User Guide item opens the guide in front, and a second click puts a fresh one in its place."""
    guide_entry = next(entry for entry in item.menu() if entry.label == TEXTS[language][1])
    opened = []
    for click in ("first", "second"):
        before = opened[-1:] if opened else []
        item.click(guide_entry)
        windows = poll_until(lambda: (lambda now: now if now and now != before else None)(
            visible_windows(GUIDE_TITLE[language])))
        checks.expect(f"{language}: User Guide item, {click} click: a fresh guide window titled in the language",
                      windows is not None and len(windows) == 1, windows)
        if not windows:
            return
        opened = windows
        facts = window_facts(windows[0])
        checks.expect(f"{language}: User Guide item, {click} click: the guide is 720 x 860",
                      facts["size"] == (720, 860), facts["size"])
        focused = poll_until(lambda: active_window() == windows[0])
        checks.expect(f"{language}: User Guide item, {click} click: the guide has the focus", focused, active_window())


def event_names(service):
    return [event["event_name"] for event in service.tracking_events()]


def real_app_case(watcher, item_number, language, service):
    env, data_dir = fresh_environment(language, service)
    app = subprocess.Popen([APP], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        item = watcher.wait_for_item(item_number)
        properties = settled(lambda: item.properties().get("Menu") and item.properties()) or {}
        icon_folder = properties.get("IconThemePath", "")
        checks.expect(f"{language}: icon id and image",
                      properties.get("Id") == "larkspurnote-tray" and properties.get("IconName") == "larkspurnote-tray",
                      properties)
        icon_file = os.path.join(icon_folder, "larkspurnote-tray.png")
        checks.expect(f"{language}: icon image in a private folder",
                      icon_folder.startswith(str(data_dir)) and os.path.isfile(icon_file)
                      and oct(os.stat(icon_folder).st_mode & 0o777) == "0o700"
                      and oct(os.stat(icon_file).st_mode & 0o777) == "0o600", icon_folder)
        got = settled(lambda: menu_summary(item))
        checks.expect(f"{language}: menu", got == expected_menu(language, f"Larkspurnote v{VERSION}", False), got)

        windows = poll_until(lambda: visible_windows(SETTINGS_TITLE[language]))
        checks.expect(f"{language}: settings window opens after start", len(windows) == 1, windows)
        # Measured from the last start-up step before the settings thread starts, not from the launch: start-up
        # alone takes longer than the wait.
        text = log_text(data_dir)
        scheduled = logged_at(text, "[Update] Scheduling periodic checks")
        creating = logged_at(text, "[Settings] Creating new window")
        checks.expect(f"{language}: settings window waits half a second",
                      scheduled and creating and (creating - scheduled).total_seconds() >= 0.5, (scheduled, creating))
        if windows:
            check_settings_window(language, language, windows[0])
        check_user_guide_item(language, item)

        # The launch event leaves with the timer's next flush; opening the window at start queues nothing.
        names = poll_until(lambda: "app_launched" in event_names(service) and event_names(service))
        checks.expect(f"{language}: the launch is the only usage event", names == ["app_launched"], names)

        def quit_clicked():
            # The updater's scheduled check rebuilds the menu; a click on an entry of the menu it replaced is lost,
            # so the current menu's Quit is clicked again until the process ends.
            try:
                item.click(item.menu()[-1])
            except GLib.Error:
                pass  # the process may end before its answer to the click is sent; the exit code below tells
            try:
                return (app.wait(timeout=2),)  # a tuple: an exit code of 0 is an answer too
            except subprocess.TimeoutExpired:
                return None
        ended = poll_until(quit_clicked)
        code = ended[0] if ended else None
        checks.expect(f"{language}: Quit ends the process with 0", code == 0, code)
        checks.expect(f"{language}: the click is logged", "[Tray] Menu event: quit" in log_text(data_dir))
        checks.expect(f"{language}: nothing queued since is sent at exit", event_names(service) == ["app_launched"],
                      event_names(service))
    finally:
        if app.poll() is None:
            app.kill()
            app.wait()


def driven_app_case(watcher, service):
    """The real application under WebDriver: the command the pages invoke replaces the open settings window and
    queues exactly one usage event; the window the tray's User Guide item opens shows the guide page with its
    texts applied. One application serves both: a second one started right after the first ends could find it
    still owning its single-instance name and hand over to it."""
    env, data_dir = fresh_environment("en", service)
    registered = watcher.item_count()
    saved = dict(os.environ)
    os.environ.clear()
    os.environ.update(env)  # the driver hands its environment on to the application it starts
    try:
        with app_session(APP) as session:
            check_settings_command(session, data_dir, service)
            check_guide_page(session, watcher.wait_for_item(registered + 1))
    finally:
        os.environ.clear()
        os.environ.update(saved)


def check_settings_command(session, data_dir, service):
    first = poll_until(lambda: visible_windows(SETTINGS_TITLE["en"]))
    checks.expect("command: a settings window is open before", len(first) == 1, first)
    answer = session.execute_async("""
        const done = arguments[0];
        window.fw.invoke('open_settings_window').then((v) => done({ok: v}), (e) => done({error: String(e)}));
    """)
    checks.expect("command: resolves with null", answer == {"ok": None}, answer)
    now = poll_until(lambda: visible_windows(SETTINGS_TITLE["en"]))
    checks.expect("command: the open window was replaced", len(now) == 1 and now != first, (first, now))
    if now:
        check_settings_window("command", "en", now[0])
    # Sent with the tracker's next timed flush.
    events = poll_until(lambda: event_names(service).count("settings_opened"))
    checks.expect("command: exactly one settings_opened", events == 1, events)
    urls = re.findall(r"\[Settings\] Creating new window url=(\S+)", log_text(data_dir))
    checks.expect("command: a new address each time", len(urls) == 2 and urls[0] != urls[1], urls)


def check_guide_page(session, item):
    entry = settled(lambda: next((e for e in item.menu() if e.label == TEXTS["en"][1]), None))
    item.click(entry)
    # The engine finishes loading and runs scripts promptly in the active window only; WebDriver waits on both.
    guide = poll_until(lambda: visible_windows(GUIDE_TITLE["en"]))
    checks.expect("guide page: the User Guide item opens the guide window", len(guide) == 1, guide)
    if not guide:
        return
    subprocess.run(["xdotool", "windowactivate", "--sync", guide[0]], check=True, timeout=PATIENCE)

    def guide_shown():
        for handle in session.call("GET", "/window/handles"):
            session.call("POST", "/window", {"handle": handle})
            if session.call("GET", "/url") == "app://localhost/user-guide.html":
                return True
        return False
    checks.expect("guide page: the User Guide item's window shows user-guide.html", poll_until(guide_shown))
    topics = poll_until(lambda: session.execute(
        "return document.documentElement.lang === 'en-US'"
        " && Array.from(document.querySelectorAll('#sidebar a'), (a) => a.textContent.trim());"))
    checks.expect("guide page: its ten topics in the language", topics == GUIDE_TOPICS, topics)


def badge_case(watcher, item_number):
    icon_folder = tempfile.mkdtemp(prefix="lk-tray-icons.")
    app = subprocess.Popen([TRAY_APP, os.path.join(icon_folder, "icons")], stdin=subprocess.PIPE,
                           stdout=subprocess.PIPE, text=True)

    def send(line):
        app.stdin.write(line + "\n")
        app.stdin.flush()
        while True:
            answer = app.stdout.readline()
            if not answer or answer.strip() == f"done {line}":
                return

    try:
        item = watcher.wait_for_item(item_number)
        settled(lambda: menu_summary(item))
        icon = lambda: item.properties().get("IconName")  # noqa: E731
        send("badge 2.0.0")
        checks.expect("badge: icon swapped", icon() == "larkspurnote-tray-badge", icon())
        got = menu_summary(item)
        checks.expect("badge: restart item first", got == expected_menu("en", "⬆️ Restart to Update v2.0.0", True),
                      got)
        send("language de-DE")
        got = menu_summary(item)
        # The menu follows the updater's status, which the stand-in updater never reports as downloaded; the image
        # is left as it was.
        checks.expect("badge: a language change renews the texts and keeps the image",
                      got == expected_menu("de", "Larkspurnote v1.2.3", False) and icon() == "larkspurnote-tray-badge",
                      (got, icon()))
        send("idle")
        got = menu_summary(item)
        checks.expect("badge: back to idle", got == expected_menu("de", "Larkspurnote v1.2.3", False)
                      and icon() == "larkspurnote-tray", (got, icon()))
    finally:
        app.kill()
        app.wait()


def slow_bus_case(watcher, item_number):
    """The indicator fetches the bus in parallel with its lookup of the watcher; when the lookup answers first, the
    indicator never registers by itself, and the tray registers it instead."""
    icon_folder = tempfile.mkdtemp(prefix="lk-tray-icons.")
    with open(os.path.join(icon_folder, "stderr"), "w+") as errors:
        app = subprocess.Popen([TRAY_APP, os.path.join(icon_folder, "icons")], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=errors,
                               env=dict(os.environ, LD_PRELOAD=SLOW_BUS_FETCH))
        try:
            try:
                item = watcher.wait_for_item(item_number)
            except RuntimeError as error:
                checks.expect("slow bus: the icon registers", False, error)
                return
            properties = settled(lambda: item.properties().get("Menu") and item.properties()) or {}
            checks.expect("slow bus: the icon registers", properties.get("Id") == "larkspurnote-tray", properties)
            errors.seek(0)
            checks.expect("slow bus: the tray says it stepped in",
                          "[Tray] Icon larkspurnote-tray had not registered with the status-notifier watcher"
                          in errors.read())
        finally:
            app.kill()
            app.wait()


def main():
    watcher = FakeWatcher()
    for item_number, language in ((1, "en"), (2, "de")):
        service = FakeService(FAKE_SERVICE)
        try:
            real_app_case(watcher, item_number, language, service)
        finally:
            service.stop()
    badge_case(watcher, 3)
    slow_bus_case(watcher, 4)
    service = FakeService(FAKE_SERVICE)
    try:
        driven_app_case(watcher, service)
    finally:
        service.stop()
    return checks.verdict("tray_check")


if __name__ == "__main__":
    sys.exit(main())
