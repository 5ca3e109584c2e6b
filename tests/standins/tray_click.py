#!/usr/bin/python3
"""Clicks a tray menu item, as a desktop's panel would.

Usage: tray_click.py JOURNAL LABEL
The tray icon registered with the stand-in watcher of desktop_bus.py (its
journal names the icon's owner); the menu is read over com.canonical.dbusmenu
and the item whose label is LABEL gets a "clicked" event.
"""
import json
import sys
import time

from gi.repository import Gio, GLib

journal_path, wanted = sys.argv[1], sys.argv[2]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

item = None
for _ in range(100):
    with open(journal_path, encoding="utf-8") as journal:
        for line in journal:
            entry = json.loads(line)
            if entry.get("kind") == "tray_item":
                item = entry
    if item:
        break
    time.sleep(0.1)
if not item:
    sys.exit("no tray icon registered")

owner = item["sender"]
path = item["service"] if item["service"].startswith("/") else "/StatusNotifierItem"
menu_path = bus.call_sync(owner, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                          None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
_, layout = bus.call_sync(owner, menu_path, "com.canonical.dbusmenu", "GetLayout",
                          GLib.Variant("(iias)", (0, -1, [])), None, Gio.DBusCallFlags.NONE, 5000, None).unpack()


def find(node):
    node_id, props, children = node
    if props.get("label", "").replace("_", "") == wanted:
        return node_id
    for child in children:
        found = find(child)
        if found is not None:
            return found
    return None


target = find(layout)
if target is None:
    sys.exit("no tray menu item labelled " + wanted)
bus.call_sync(owner, menu_path, "com.canonical.dbusmenu", "Event",
              GLib.Variant("(isvu)", (target, "clicked", GLib.Variant("i", 0), 0)),
              None, Gio.DBusCallFlags.NONE, 5000, None)
print("clicked", wanted)
