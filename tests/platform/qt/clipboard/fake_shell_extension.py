#!/usr/bin/env python3
"""A stand-in for Brindlemux's GNOME Shell extension on a private session bus.

Usage: fake_shell_extension.py [--hello ok|late-once|unknown|denied|protocol-2]
                               [--as-shell] [--early] [--serial N] [TYPE=TEXT ...]

It owns the extension's bus name, and with --as-shell GNOME Shell's name
too, as the shell's own connection does. Hello answers as --hello says:
ok; late-once (the first Hello is never answered); unknown (no such method);
denied (AccessDenied); protocol-2 (another protocol). --early tells the
current change before answering a Hello. Read writes the TYPE's TEXT into
the caller's pipe while --serial is current.

Lines on stdin: "tell SERIAL ORIGIN [TYPE ...]" sends Changed to the
application's name owner and makes SERIAL current. Prints "ready" once its
names are owned.
"""
import argparse
import os
import sys

from gi.repository import Gio, GLib

APPLICATION = "io.github.brindlemux.Brindlemux"
NAME = "io.github.brindlemux.Brindlemux.ShellClipboard"
PATH = "/io/github/brindlemux/Brindlemux/ShellClipboard"
INTERFACE = "io.github.brindlemux.Brindlemux.ShellClipboard1"
ERRORS = "io.github.brindlemux.Brindlemux.ShellClipboard.Error."
XML = f"""<node><interface name="{INTERFACE}">
  <method name="Hello"><arg type="u" direction="in"/>
    <arg type="u" direction="out"/><arg type="u" direction="out"/><arg type="as" direction="out"/></method>
  <method name="Read">
    <arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="h" direction="in"/></method>
  <signal name="Changed"><arg type="u"/><arg type="as"/><arg type="s"/></signal>
</interface></node>"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hello", default="ok")
    parser.add_argument("--as-shell", action="store_true")
    parser.add_argument("--early", action="store_true")
    parser.add_argument("--serial", type=int, default=1)
    parser.add_argument("offer", nargs="*")
    args = parser.parse_args()
    offer = dict(item.split("=", 1) for item in args.offer)
    state = {"serial": args.serial, "types": list(offer), "hellos": 0}
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def tell(serial, types, origin):
        state["serial"], state["types"] = serial, types
        bus.emit_signal(APPLICATION, PATH, INTERFACE, "Changed", GLib.Variant("(uass)", (serial, types, origin)))

    def call(connection, sender, path, interface, method, parameters, invocation):
        if method == "Hello":
            state["hellos"] += 1
            if args.hello == "late-once" and state["hellos"] == 1:
                return  # never answered
            if args.hello == "denied":
                invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied", "not served")
                return
            if args.early:
                tell(state["serial"], state["types"], "program")
            protocol = 2 if args.hello == "protocol-2" else 1
            invocation.return_value(GLib.Variant("(uuas)", (protocol, state["serial"], state["types"])))
            return
        serial, mime, handle = parameters.unpack()
        fd = invocation.get_message().get_unix_fd_list().get(handle)
        if serial != state["serial"]:
            invocation.return_dbus_error(ERRORS + "Changed", "another change came")
        elif mime not in offer or mime not in state["types"]:
            invocation.return_dbus_error(ERRORS + "NotOffered", "not on offer")
        else:
            os.write(fd, offer[mime].encode())
            invocation.return_value(None)
        os.close(fd)

    # Without --hello unknown the interface has Hello; with it, an interface that does not.
    node = Gio.DBusNodeInfo.new_for_xml(XML.replace('<method name="Hello">', '<method name="Greet">')
                                        if args.hello == "unknown" else XML)
    bus.register_object(PATH, node.interfaces[0], call, None, None)

    def on_line(channel, _condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if words and words[0] == "tell":
            tell(int(words[1]), words[3:], words[2])
        return True

    loop = GLib.MainLoop()
    names = [NAME] + (["org.gnome.Shell"] if args.as_shell else [])
    owned = []

    def acquired(_connection, name):
        owned.append(name)
        if len(owned) == len(names):
            print("ready", flush=True)

    for name in names:
        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, lambda *_: loop.quit())
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_line)
    loop.run()


if __name__ == "__main__":
    main()
