#!/usr/bin/env python3
"""Another program's window, to show where clicks go.

Usage: click_recorder.py X Y WIDTH HEIGHT LOG

Maps a plain window at X, Y and prints "ready" once it is on the screen;
then writes "press BUTTON" to LOG for each mouse button pressed in it.
"""
import sys

from Xlib import X, display


def main():
    x, y, width, height = (int(value) for value in sys.argv[1:5])
    log = sys.argv[5]
    open(log, "w").close()
    screen_display = display.Display()
    screen = screen_display.screen()
    window = screen.root.create_window(x, y, width, height, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
                                       background_pixel=screen.white_pixel,
                                       event_mask=X.ButtonPressMask | X.StructureNotifyMask)
    window.set_wm_name("click recorder")
    window.map()
    screen_display.flush()
    while True:
        event = screen_display.next_event()
        if event.type == X.MapNotify:
            print("ready", flush=True)
        elif event.type == X.ButtonPress:
            with open(log, "a") as f:
                f.write(f"press {event.detail}\n")


if __name__ == "__main__":
    main()
