#!/usr/bin/python3
"""A client of Brindlemux's GNOME Shell extension for the desktop tests, run
as the session's user (the extension serves the binary that runs it, when
it owns the application's name). One JSON command a line on stdin, one
JSON answer a line on stdout:

  {"do": "own"}        RequestName of the application's name -> {"reply": 1} (primary owner)
  {"do": "release"}    ReleaseName of it
  {"do": "name"}       -> {"reply": this connection's unique name}
  {"do": "hello"}      -> {"reply": [protocol, serial, types]}
  {"do": "read", "serial": N, "mime": TYPE[, "pause": S][, "close_after": S]}
                       reads through a pipe of its own, as the application does: passes its
                       write end, reads to the end (after a pause of S seconds, if asked; or
                       closing its end after S seconds), then takes the reply ->
                       {"reply": base64 of the bytes, "ended": whether the pipe ended,
                        "replied_after": seconds from the end (or the close) to the reply},
                       with "error" instead of "reply" for a refusal
  {"do": "changed", "timeout": S}
                       -> the oldest Changed signal received and not yet taken,
                          {"reply": [serial, types, origin, destination]}, or {"reply": null}
  {"do": "received"}   -> every Changed received and not yet taken
  {"do": "eavesdrop"}  receives Changed signals sent to others too
  {"do": "ping"}       pings the shell: its answer comes after every signal it sent before

A failed call answers {"error": its D-Bus error name}; a read also says
what came through the pipe. Changed signals are listened for with a plain
match rule, as any client would.
"""
import base64
import json
import os
import queue
import select
import sys
import time

from gi.repository import Gio, GLib

APPLICATION_NAME = "io.github.brindlemux.Brindlemux"
SERVICE_NAME = "io.github.brindlemux.Brindlemux.ShellClipboard"
SERVICE_PATH = "/io/github/brindlemux/Brindlemux/ShellClipboard"
SERVICE_INTERFACE = "io.github.brindlemux.Brindlemux.ShellClipboard1"
MATCH = f"type='signal',interface='{SERVICE_INTERFACE}',member='Changed'"
READ_TIMEOUT = 10
REPLY_TIMEOUT = 20  # after the pipe ended: well under the extension's 60 s cap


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
            return self.read(command["serial"], command["mime"], command.get("pause", 0), command.get("close_after"))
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

    def read(self, serial, mime, pause, close_after):
        reader, writer = os.pipe()
        replies = []
        # The list takes the write end: once the message is out, the shell holds the only one.
        self.bus.call_with_unix_fd_list(SERVICE_NAME, SERVICE_PATH, SERVICE_INTERFACE, "Read",
                                        GLib.Variant("(ush)", (serial, mime, 0)), GLib.VariantType("()"), 0,
                                        (READ_TIMEOUT + REPLY_TIMEOUT) * 1000 + int(pause * 1000),
                                        Gio.UnixFDList.new_from_array([writer]), None,
                                        lambda bus, result: replies.append((bus, result)))
        time.sleep(pause)
        data, ended = read_all(reader, close_after)
        done = time.monotonic()
        context = GLib.MainContext.default()
        while not replies and time.monotonic() < done + REPLY_TIMEOUT:
            if not context.iteration(False):
                time.sleep(0.01)
        answer = {"ended": ended, "replied_after": round(time.monotonic() - done, 3)}
        try:
            if not replies:
                raise RuntimeError("no reply")
            bus, result = replies[0]
            bus.call_with_unix_fd_list_finish(result)
            answer["reply"] = base64.b64encode(data).decode()
        except GLib.Error as e:
            answer.update(error=Gio.DBusError.get_remote_error(e) or e.message, data=base64.b64encode(data).decode())
        except RuntimeError as e:
            answer.update(error=str(e), data=base64.b64encode(data).decode())
        return answer


def read_all(fd, close_after=None):
    """Everything until every writer has closed, the way Brindlemux reads (poll, then read); ended is False
    if the writer went quiet for READ_TIMEOUT seconds, or after `close_after` seconds."""
    data = bytearray()
    deadline = time.monotonic() + close_after if close_after is not None else None
    with open(fd, "rb", buffering=0, closefd=True) as stream:
        while True:
            wait = READ_TIMEOUT if deadline is None else min(READ_TIMEOUT, max(0, deadline - time.monotonic()))
            ready, _, _ = select.select([stream], [], [], wait)
            if not ready:
                return bytes(data), False
            piece = stream.read(65536)
            if piece is None:  # a non-blocking descriptor with nothing yet
                continue
            if not piece:
                return bytes(data), True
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
