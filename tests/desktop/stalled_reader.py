#!/usr/bin/env python3
"""A program that asks for the clipboard's text and then stalls: it takes the
owner's answer and, if that announces pieces (INCR), never deletes the
property, so the owner waits for it to take the first piece.

Usage: stalled_reader.py

Prints "stalled TYPE" once the owner has answered (TYPE: INCR, or the type
of a whole answer) and then sleeps until killed.
"""
import sys
import time

from Xlib import X, display


def main():
    connection = display.Display()
    window = connection.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    prop = connection.intern_atom("STALLED_READER")
    window.convert_selection(connection.intern_atom("CLIPBOARD"), connection.intern_atom("UTF8_STRING"), prop,
                             X.CurrentTime)
    connection.flush()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        e = connection.next_event()
        if e.type == X.SelectionNotify:
            if e.property == X.NONE:
                sys.exit("the owner refused")
            answer = window.get_property(prop, X.AnyPropertyType, 0, 0)  # its type, nothing deleted
            print(f"stalled {connection.get_atom_name(answer.property_type)}", flush=True)
            while True:
                time.sleep(60)
    sys.exit("no answer")


if __name__ == "__main__":
    main()
