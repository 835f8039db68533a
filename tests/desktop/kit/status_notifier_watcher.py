"""A stand-in for the desktop's status-notifier watcher on the session bus: it accepts item registrations, says a
host is present, and lets a test reach each registered item and its exported menu."""
import threading

from gi.repository import Gio, GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


class MenuNode:
    def __init__(self, layout):
        self.id, self.properties, children = layout
        self.children = [MenuNode(child) for child in children]

    @property
    def label(self):
        return self.properties.get("label", "")

    @property
    def enabled(self):
        return self.properties.get("enabled", True)

    @property
    def separator(self):
        return self.properties.get("type") == "separator"


class Item:
    """One registered status-notifier item: its owner on the bus and its object path."""

    def __init__(self, bus, owner, path):
        self.bus, self.owner, self.path = bus, owner, path

    def _call(self, path, interface, method, args, reply_type):
        return self.bus.call_sync(self.owner, path, interface, method, args,
                                  GLib.VariantType(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, 10000, None)

    def properties(self):
        reply = self._call(self.path, "org.freedesktop.DBus.Properties", "GetAll",
                           GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")
        return reply.unpack()[0]

    def menu(self):
        """The top-level entries of the item's menu."""
        menu_path = self.properties()["Menu"]
        reply = self._call(menu_path, MENU_INTERFACE, "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                           "(u(ia{sv}av))")
        return MenuNode(reply.unpack()[1]).children

    def click(self, entry):
        menu_path = self.properties()["Menu"]
        self._call(menu_path, MENU_INTERFACE, "Event",
                   GLib.Variant("(isvu)", (entry.id, "clicked", GLib.Variant("s", ""), 0)), None)


class FakeWatcher:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self._items = []
        self._changed = threading.Condition()
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.bus.register_object(WATCHER_PATH, info, self._on_call, self._on_get_property, None)
        self._loop = GLib.MainLoop()
        threading.Thread(target=self._loop.run, daemon=True).start()
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", GLib.Variant("(su)", (WATCHER_NAME, 4)),
                                   GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 10000, None)
        if reply.unpack()[0] != 1:
            raise RuntimeError(f"could not own {WATCHER_NAME}")

    def _on_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            owner, item_path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self._changed:
                # Like a desktop's watcher, one item registered twice is still one item.
                fresh = all((item.owner, item.path) != (owner, item_path) for item in self._items)
                if fresh:
                    self._items.append(Item(self.bus, owner, item_path))
                    self._changed.notify_all()
            if fresh:
                connection.emit_signal(None, WATCHER_PATH, WATCHER_NAME, "StatusNotifierItemRegistered",
                                       GLib.Variant("(s)", (owner + item_path,)))
        invocation.return_value(None)

    def _on_get_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            with self._changed:
                return GLib.Variant("as", [item.owner + item.path for item in self._items])
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def item_count(self):
        """How many items have registered so far; the next one to register is this plus one."""
        with self._changed:
            return len(self._items)

    def wait_for_item(self, count, timeout=60):
        """The count-th item registered since the watcher started (1-based)."""
        with self._changed:
            if not self._changed.wait_for(lambda: len(self._items) >= count, timeout):
                raise RuntimeError(f"no status-notifier item number {count} registered")
            return self._items[count - 1]
