#!/usr/bin/python3
"""An X11 clipboard owner offering several types at once (python3-xlib), as
password managers do with their markers beside the text; wl-copy offers one.

Usage: gnome_x11_owner.py TYPE=VALUE... [--stall TYPE]

Offers each TYPE (with TARGETS and TIMESTAMP) and answers it with VALUE's
UTF-8 bytes; a --stall TYPE is offered but its requests are never answered.
Prints "ready" once it owns the CLIPBOARD, and exits when another takes it.
"""
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event


class Owner:
    def __init__(self, offers, stalled):
        self.connection = display.Display()
        self.window = self.connection.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
        self.atom = self.connection.intern_atom
        self.clipboard = self.atom("CLIPBOARD")
        self.offers = {self.atom(mime): value.encode() for mime, value in offers}
        self.stalled = {self.atom(mime) for mime in stalled}
        # A real timestamp, read back from a property change, as well-behaved owners use.
        self.window.change_attributes(event_mask=X.PropertyChangeMask)
        self.window.change_property(self.atom("OWNER_TIME"), Xatom.STRING, 8, b"")
        while True:
            e = self.connection.next_event()
            if e.type == X.PropertyNotify:
                self.time = e.time
                break
        self.window.set_selection_owner(self.clipboard, self.time)
        if self.connection.get_selection_owner(self.clipboard) != self.window:
            sys.exit("could not take the clipboard")

    def answer(self, request, prop, type_=None, format_=8, data=b""):
        if prop != X.NONE:
            request.requestor.change_property(prop, type_, format_, data)
        notify = event.SelectionNotify(time=request.time, requestor=request.requestor, selection=request.selection,
                                       target=request.target, property=prop)
        request.requestor.send_event(notify)
        self.connection.flush()

    def run(self):
        print("ready", flush=True)
        targets = [self.atom("TARGETS"), self.atom("TIMESTAMP")] + list(self.offers) + list(self.stalled)
        while True:
            e = self.connection.next_event()
            if e.type == X.SelectionClear:
                return
            if e.type != X.SelectionRequest or e.target in self.stalled:
                continue
            prop = e.property or e.target
            if e.target == self.atom("TARGETS"):
                self.answer(e, prop, Xatom.ATOM, 32, targets)
            elif e.target == self.atom("TIMESTAMP"):
                self.answer(e, prop, Xatom.INTEGER, 32, [self.time])
            elif e.target in self.offers:
                self.answer(e, prop, e.target, 8, self.offers[e.target])
            else:
                self.answer(e, X.NONE)


def main():
    offers, stalled = [], []
    args = sys.argv[1:]
    while args:
        arg = args.pop(0)
        if arg == "--stall" and args:
            stalled.append(args.pop(0))
        elif "=" in arg:
            offers.append(tuple(arg.split("=", 1)))
        else:
            sys.exit(__doc__)
    if not offers and not stalled:
        sys.exit(__doc__)
    Owner(offers, stalled).run()


if __name__ == "__main__":
    main()
