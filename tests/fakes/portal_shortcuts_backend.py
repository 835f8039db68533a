#!/usr/bin/python3
"""A GlobalShortcuts back end for the desktop portal's front end, for tests. It owns the bus name its .portal file
names, answers CreateSession and BindShortcuts (binding each shortcut at its preferred trigger), records every call,
and takes orders on a control interface of its own: emit Activated for the last session or a named one, refuse the
next binds, report the calls as JSON. Prints "ready" once it owns its name."""
import json
import sys
import time

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.larkspurtest"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
IMPL_INTERFACE = "org.freedesktop.impl.portal.GlobalShortcuts"
CONTROL_PATH = "/org/larkspurnote/FakePortal"
CONTROL_INTERFACE = "org.larkspurnote.FakePortal"

XML = f"""
<node>
  <interface name="{IMPL_INTERFACE}">
    <method name="CreateSession">
      <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="s" direction="in"/>
      <arg type="a{{sv}}" direction="in"/><arg type="u" direction="out"/><arg type="a{{sv}}" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" direction="in"/><arg type="o" direction="in"/><arg type="a(sa{{sv}})" direction="in"/>
      <arg type="s" direction="in"/><arg type="a{{sv}}" direction="in"/>
      <arg type="u" direction="out"/><arg type="a{{sv}}" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o"/><arg type="s"/><arg type="t"/><arg type="a{{sv}}"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="{CONTROL_INTERFACE}">
    <method name="Activate"><arg type="s" name="shortcut_id" direction="in"/></method>
    <method name="ActivateIn">
      <arg type="o" name="session" direction="in"/><arg type="s" name="shortcut_id" direction="in"/>
    </method>
    <method name="RefuseBinds"><arg type="u" name="count" direction="in"/></method>
    <method name="Calls"><arg type="s" name="json" direction="out"/></method>
  </interface>
</node>
"""


class Backend:
    def __init__(self, bus):
        self.bus = bus
        self.calls = []
        self.sessions = []
        self.refusals = 0

    def on_call(self, _connection, sender, _path, interface, method, parameters, invocation):
        if interface == IMPL_INTERFACE:
            self.on_portal_call(method, parameters.unpack(), invocation)
        elif method in ("Activate", "ActivateIn"):
            session, shortcut_id = parameters.unpack() if method == "ActivateIn" else (self.sessions[-1],
                                                                                      *parameters.unpack())
            self.bus.emit_signal(None, PORTAL_PATH, IMPL_INTERFACE, "Activated",
                                 GLib.Variant("(osta{sv})", (session, shortcut_id, int(time.monotonic() * 1000), {})))
            invocation.return_value(None)
        elif method == "RefuseBinds":
            (self.refusals,) = parameters.unpack()
            invocation.return_value(None)
        elif method == "Calls":
            invocation.return_value(GLib.Variant("(s)", (json.dumps(self.calls),)))

    def on_portal_call(self, method, arguments, invocation):
        if method == "CreateSession":
            _handle, session, app_id, _options = arguments
            self.sessions.append(session)
            self.calls.append({"method": method, "session": session, "app_id": app_id})
            invocation.return_value(GLib.Variant("(ua{sv})", (0, {"session_handle": GLib.Variant("s", session)})))
            return
        _handle, session, shortcuts, parent_window, _options = arguments
        listed = [[shortcut_id, options.get("description", ""), options.get("preferred_trigger", "")]
                  for shortcut_id, options in shortcuts]
        self.calls.append({"method": method, "session": session, "shortcuts": listed,
                           "parent_window": parent_window})
        if self.refusals > 0:
            self.refusals -= 1
            invocation.return_value(GLib.Variant("(ua{sv})", (2, {})))
            return
        bound = [(shortcut_id, {"description": GLib.Variant("s", description),
                                "trigger_description": GLib.Variant("s", trigger)})
                 for shortcut_id, description, trigger in listed]
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})))


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)
    backend = Backend(bus)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    bus.register_object(PORTAL_PATH, node.interfaces[0], backend.on_call, lambda *_: GLib.Variant("u", 1), None)
    bus.register_object(CONTROL_PATH, node.interfaces[1], backend.on_call, None, None)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("ready", flush=True)

    def lost(*_):
        print("portal back end: lost the bus name", file=sys.stderr)
        loop.quit()

    Gio.bus_own_name_on_connection(bus, BUS_NAME, Gio.BusNameOwnerFlags.NONE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
