#!/usr/bin/python3
"""Stand-in desktop services on a private session bus, for tests.

Owns org.freedesktop.Notifications and org.freedesktop.FileManager1, and
listens for com.canonical.Unity.LauncherEntry progress signals. Everything it
is asked or hears is appended to the journal as one JSON object per line:

  {"kind": "notify", "app_name": .., "summary": .., "body": .., "hints": {..}}
  {"kind": "show_items", "uris": [..], "startup_id": ..}
  {"kind": "launcher", "app_uri": .., "properties": {..}}
  {"kind": "tray_item", "sender": .., "service": ..}

It also owns org.kde.StatusNotifierWatcher, so a tray icon registers here;
tests/standins/tray_click.py then clicks one of its menu items.

Usage: desktop_bus.py JOURNAL [--refuse-notifications] [--no-file-manager]
                              [--plain-text]
Prints "ready" once every name is owned.
"""
import json
import sys

from gi.repository import Gio, GLib

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>"""

FILE_MANAGER_XML = """
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>"""

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>"""

journal_path = sys.argv[1]
tray_items = []
refuse = "--refuse-notifications" in sys.argv
file_manager = "--no-file-manager" not in sys.argv
plain_text = "--plain-text" in sys.argv
next_id = [0]


def record(entry):
    with open(journal_path, "a", encoding="utf-8") as journal:
        journal.write(json.dumps(entry) + "\n")


def plain(value):
    return value.unpack() if isinstance(value, GLib.Variant) else value


def on_notifications(conn, sender, path, iface, method, params, invocation):
    if method == "GetCapabilities":
        caps = ["body", "actions"] if plain_text else ["body", "body-markup", "actions"]
        invocation.return_value(GLib.Variant("(as)", (caps,)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("standin", "orven-tests", "1", "1.2")))
    elif method == "CloseNotification":
        invocation.return_value(None)
    elif method == "Notify":
        app_name, _replaces, _icon, summary, body, actions, hints, timeout = params.unpack()
        record({"kind": "notify", "app_name": app_name, "summary": summary, "body": body,
                "actions": actions, "hints": {k: plain(v) for k, v in hints.items()}, "timeout": timeout})
        if refuse:
            invocation.return_dbus_error("org.freedesktop.Notifications.Error.Refused", "notifications are switched off")
            return
        next_id[0] += 1
        invocation.return_value(GLib.Variant("(u)", (next_id[0],)))


def on_file_manager(conn, sender, path, iface, method, params, invocation):
    uris, startup_id = params.unpack()
    record({"kind": method[0].lower() + "".join("_" + c.lower() if c.isupper() else c for c in method[1:]),
            "uris": uris, "startup_id": startup_id})
    invocation.return_value(None)


def on_watcher(conn, sender, path, iface, method, params, invocation):
    (service,) = params.unpack()
    if method == "RegisterStatusNotifierItem":
        tray_items.append(sender + service if service.startswith("/") else service)
        record({"kind": "tray_item", "sender": sender, "service": service})
    invocation.return_value(None)


def watcher_property(conn, sender, path, iface, name):
    if name == "RegisteredStatusNotifierItems":
        return GLib.Variant("as", tray_items)
    if name == "IsStatusNotifierHostRegistered":
        return GLib.Variant("b", True)
    return GLib.Variant("i", 0)


def on_launcher(conn, sender, path, iface, signal, params):
    app_uri, properties = params.unpack()
    record({"kind": "launcher", "app_uri": app_uri, "path": path, "properties": properties})


bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
pending = {"org.freedesktop.Notifications", "org.kde.StatusNotifierWatcher"}
bus.register_object("/StatusNotifierWatcher",
                    Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0], on_watcher, watcher_property, None)
bus.register_object("/org/freedesktop/Notifications",
                    Gio.DBusNodeInfo.new_for_xml(NOTIFICATIONS_XML).interfaces[0], on_notifications, None, None)
if file_manager:
    pending.add("org.freedesktop.FileManager1")
    bus.register_object("/org/freedesktop/FileManager1",
                        Gio.DBusNodeInfo.new_for_xml(FILE_MANAGER_XML).interfaces[0], on_file_manager, None, None)
bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None,
                     Gio.DBusSignalFlags.NONE, on_launcher)


announced = [False]


def acquired(_conn, name):
    pending.discard(name)
    if not pending and not announced[0]:
        announced[0] = True
        try:
            print("ready", flush=True)
        except BrokenPipeError:
            pass


for name in list(pending):
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, None)

GLib.MainLoop().run()
