#!/usr/bin/env python3
"""Session-bus services that the desktop tests stand in for.

Usage: fake_dbus_services.py watcher|notifications LOG

watcher: a StatusNotifierItem watcher that says a host is registered but
  draws nothing; the tests act as the host themselves. Each registered item
  is written to LOG as one line: the bus name it was registered with.
notifications: a notification service; each notification is written to LOG
  as one JSON line: {"app": ..., "summary": ..., "body": ...}.

Prints "ready" once the service's name is owned, and runs until ended.
"""
import json
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
WATCHER_XML = f"""<node><interface name="{WATCHER}">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""

NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_XML = f"""<node><interface name="{NOTIFICATIONS}">
  <method name="Notify">
    <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{{sv}}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
  </method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation">
    <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/>
  </method>
</interface></node>"""


def log_line(path, line):
    with open(path, "a") as f:
        f.write(line + "\n")


def main():
    mode, log = sys.argv[1], sys.argv[2]
    open(log, "w").close()
    items = []

    def watcher_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            items.append(service)
            log_line(log, service)
            connection.emit_signal(None, path, WATCHER, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def watcher_property(connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    def notifications_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app, _, _, summary, body, _, _, _ = parameters.unpack()
            log_line(log, json.dumps({"app": app, "summary": summary, "body": body}))
            invocation.return_value(GLib.Variant("(u)", (1,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("fake", "tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    name, xml, call, get = {
        "watcher": (WATCHER, WATCHER_XML, watcher_call, watcher_property),
        "notifications": (NOTIFICATIONS, NOTIFICATIONS_XML, notifications_call, None),
    }[mode]
    path = "/StatusNotifierWatcher" if mode == "watcher" else "/org/freedesktop/Notifications"
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    bus.register_object(path, Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0], call, get, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: print("ready", flush=True), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()
