#!/usr/bin/python3
"""A client of Brindlemux's GNOME Shell extension for the desktop tests, run
as the session's user (the extension serves the binary that runs it, when
it owns the application's name). One JSON command a line on stdin, one
JSON answer a line on stdout:

  {"do": "own"}        RequestName of the application's name -> {"reply": 1} (primary owner)
  {"do": "release"}    ReleaseName of it
  {"do": "name"}       -> {"reply": this connection's unique name}
  {"do": "hello"}      -> {"reply": [protocol, serial, types]}
  {"do": "read", "serial": N, "mime": TYPE}
                       -> {"reply": base64 of the bytes, "ended": whether the stream ended}
  {"do": "changed", "timeout": S}
                       -> the oldest Changed signal received and not yet taken,
                          {"reply": [serial, types, origin, destination]}, or {"reply": null}
  {"do": "received"}   -> every Changed received and not yet taken
  {"do": "eavesdrop"}  receives Changed signals sent to others too
  {"do": "ping"}       pings the shell: its answer comes after every signal it sent before

A failed call answers {"error": its D-Bus error name}. Changed signals are
listened for with a plain match rule, as any client would.
"""
import base64
import json
import queue
import select
import sys

from gi.repository import Gio, GLib

APPLICATION_NAME = "io.github.brindlemux.Brindlemux"
SERVICE_NAME = "io.github.brindlemux.Brindlemux.ShellClipboard"
SERVICE_PATH = "/io/github/brindlemux/Brindlemux/ShellClipboard"
SERVICE_INTERFACE = "io.github.brindlemux.Brindlemux.ShellClipboard1"
MATCH = f"type='signal',interface='{SERVICE_INTERFACE}',member='Changed'"
READ_TIMEOUT = 10


class Client:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.changes = queue.Queue()
        # Sees every message as it comes, with its destination (GDBus's worker thread).
        self.bus.add_filter(self.filter)
        self.bus_call("AddMatch", GLib.Variant("(s)", (MATCH,)))

    def filter(self, connection, message, incoming):
        if incoming and message.get_message_type() == Gio.DBusMessageType.SIGNAL and \
                message.get_interface() == SERVICE_INTERFACE and message.get_member() == "Changed":
            serial, types, origin = message.get_body().unpack()
            self.changes.put([serial, types, origin, message.get_destination()])
        return message

    def bus_call(self, method, parameters, reply_type=None):
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method,
                                   parameters, GLib.VariantType(reply_type) if reply_type else None, 0, -1, None)
        return reply.unpack() if reply else None

    def call(self, method, parameters, reply_type):
        return self.bus.call_with_unix_fd_list_sync(SERVICE_NAME, SERVICE_PATH, SERVICE_INTERFACE, method,
                                                    parameters, GLib.VariantType(reply_type), 0, 10000, None, None)

    def do(self, command):
        what = command["do"]
        if what == "own":
            return {"reply": self.bus_call("RequestName", GLib.Variant("(su)", (APPLICATION_NAME, 4)), "(u)")[0]}
        if what == "release":
            return {"reply": self.bus_call("ReleaseName", GLib.Variant("(s)", (APPLICATION_NAME,)), "(u)")[0]}
        if what == "name":
            return {"reply": self.bus.get_unique_name()}
        if what == "hello":
            reply, _ = self.call("Hello", GLib.Variant("(u)", (1,)), "(uuas)")
            return {"reply": list(reply.unpack())}
        if what == "read":
            reply, fds = self.call("Read", GLib.Variant("(us)", (command["serial"], command["mime"])), "(h)")
            data, ended = read_all(fds.get(reply.unpack()[0]))
            return {"reply": base64.b64encode(data).decode(), "ended": ended}
        if what == "changed":
            try:
                return {"reply": self.changes.get(timeout=command.get("timeout", 5))}
            except queue.Empty:
                return {"reply": None}
        if what == "received":
            taken = []
            while not self.changes.empty():
                taken.append(self.changes.get())
            return {"reply": taken}
        if what == "ping":
            self.bus.call_sync("org.gnome.Shell", "/", "org.freedesktop.DBus.Peer", "Ping", None, None, 0, -1, None)
            return {"reply": True}
        if what == "eavesdrop":
            self.bus_call("AddMatch", GLib.Variant("(s)", (MATCH + ",eavesdrop='true'",)))
            return {"reply": True}
        raise ValueError(f"unknown command {what}")


def read_all(fd):
    """Everything until the writer closes, the way Brindlemux reads (poll, then read); ended is False
    if the writer went quiet for READ_TIMEOUT seconds."""
    data = b""
    with open(fd, "rb", buffering=0, closefd=True) as stream:
        while True:
            ready, _, _ = select.select([stream], [], [], READ_TIMEOUT)
            if not ready:
                return data, False
            piece = stream.read(65536)
            if piece is None:  # a non-blocking descriptor with nothing yet
                continue
            if not piece:
                return data, True
            data += piece


def main():
    client = Client()
    print(json.dumps({"ready": client.bus.get_unique_name()}), flush=True)
    for line in sys.stdin:
        try:
            answer = client.do(json.loads(line))
        except GLib.Error as e:
            answer = {"error": Gio.DBusError.get_remote_error(e) or e.message}
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
