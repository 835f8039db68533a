"""The desktop portal on the private test bus: Debian's real front end, started directly with our fake
GlobalShortcuts back end (or with no back end at all), the fake's control interface, and a second client of the
portal with a session of its own."""
import ast
import json
import os
import subprocess
import tempfile

from bridge_webdriver import PATIENCE, wait_until
from gi.repository import Gio, GLib

FAKES = os.path.join(os.environ["LK_SOURCE_DIR"], "tests", "fakes")
FRONT_END = "/usr/libexec/xdg-desktop-portal"
BACKEND_NAME = "org.freedesktop.impl.portal.desktop.larkspurtest"
CONTROL = ["--dest", BACKEND_NAME, "--object-path", "/org/larkspurnote/FakePortal"]


def name_has_owner(name):
    answer = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
                            capture_output=True, text=True)
    return "true" in answer.stdout


class PortalStack:
    def __init__(self, with_backend=True):
        self.backend = None
        self.other_client = None
        if with_backend:
            self.backend = subprocess.Popen(["/usr/bin/python3", os.path.join(FAKES, "portal_shortcuts_backend.py")],
                                            stdout=subprocess.PIPE, text=True)
            assert self.backend.stdout.readline().strip() == "ready", "the fake back end did not start"
        # The front end finds back ends only through this folder and the desktop's name in their UseIn.
        portal_dir = os.path.join(FAKES, "portal") if with_backend else tempfile.mkdtemp(prefix="lk-no-portals.")
        env = {**os.environ, "XDG_DESKTOP_PORTAL_DIR": portal_dir, "XDG_CURRENT_DESKTOP": "larkspurtest"}
        self.front_end = subprocess.Popen([FRONT_END, "--replace"], env=env, stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL)
        wait_until(lambda: name_has_owner("org.freedesktop.portal.Desktop"), 20, "the portal front end")

    def control(self, method, *args):
        answer = subprocess.run(["gdbus", "call", "--session", *CONTROL, "--method",
                                 f"org.larkspurnote.FakePortal.{method}", *args],
                                capture_output=True, text=True, check=True).stdout.strip()
        return answer

    def calls(self):
        # gdbus prints the reply as a tuple holding one quoted string, which reads as a Python literal.
        return json.loads(ast.literal_eval(self.control("Calls"))[0])

    def binds(self):
        return [call["shortcuts"] for call in self.calls() if call["method"] == "BindShortcuts"]

    def activate(self, shortcut_id, session=None):
        """Activated for the last session created, or for the one named."""
        if session is None:
            self.control("Activate", shortcut_id)
        else:
            self.control("ActivateIn", session, shortcut_id)

    def sessions(self):
        return [call["session"] for call in self.calls() if call["method"] == "CreateSession"]

    def other_client_session(self):
        """A session of another client of the portal, made through the front end; it lives as long as this stack.
        The front end broadcasts each session's activations, so ours reach every client."""
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.other_client = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
        known = len(self.sessions())
        options = {"handle_token": GLib.Variant("s", "other"), "session_handle_token": GLib.Variant("s", "other")}
        self.other_client.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                    "org.freedesktop.portal.GlobalShortcuts", "CreateSession",
                                    GLib.Variant("(a{sv})", (options,)), None, Gio.DBusCallFlags.NONE, -1, None)
        wait_until(lambda: len(self.sessions()) > known, 20, "the other client's session")
        return self.sessions()[-1]

    def refuse_binds(self, count):
        self.control("RefuseBinds", str(count))

    def stop_front_end(self):
        self.front_end.terminate()
        self.front_end.wait(timeout=PATIENCE)
        wait_until(lambda: not name_has_owner("org.freedesktop.portal.Desktop"), 10, "the front end to leave")

    def close(self):
        if self.other_client:
            self.other_client.close_sync(None)
        for process in (self.front_end, self.backend):
            if process and process.poll() is None:
                process.terminate()
                process.wait(timeout=PATIENCE)
