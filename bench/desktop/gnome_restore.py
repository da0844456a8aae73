#!/usr/bin/python3
"""How long a copy takes to be recorded, and a choice to reach Wayland programs, on headless GNOME Shell 43.

Usage: gnome_restore.py PATH_TO_BRINDLEMUX EXTENSION_FOLDER [ROUNDS]

Brindlemux records through its GNOME Shell extension and restores through
XWayland's X11 clipboard, which the shell passes on to Wayland programs.
Each round: wl-copy offers a new text (time zero: wl-copy is started), and
the time until the history file holds it is "recorded";
then an older entry is chosen from the exported tray menu (time zero: the
menu's click event is sent), and the time until wl-paste reads it is
"restored". Prints the minimum, median and maximum of each, in ms.
"""
import os
import shutil
import signal
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "desktop"))
from gnome_session import BRINDLEMUX_UUID, SESSION_UID, GnomeSession  # noqa: E402
from processes import stop, wait_for  # noqa: E402
from wayland_test import App, TrayItem, WaylandClipboard  # noqa: E402

TEXT = "text/plain;charset=utf-8"


def until(condition, start=None, timeout=20):
    """Milliseconds from `start` (now by default) until `condition()` holds, checked as often as it can be."""
    start = start or time.monotonic()
    deadline = start + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out")
    return (time.monotonic() - start) * 1000


def copy(clipboard, text):
    """Makes the copy; gives the time the wl-copy that took the selection started (see ShellClipboard)."""
    for _ in range(3):
        started = time.monotonic()
        try:
            WaylandClipboard.copy(clipboard, text.encode(), TEXT)
            return started
        except AssertionError:
            stop(clipboard.copiers.pop())
            print("a wl-copy was made again", file=sys.stderr)
    raise RuntimeError("wl-copy never took the selection")


def main():
    program, extension_folder = (os.path.abspath(arg) for arg in sys.argv[1:3])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    staged = tempfile.mkdtemp(prefix="bm-gnome-bench-")
    extension = os.path.join(staged, BRINDLEMUX_UUID)
    shutil.copytree(extension_folder, extension)
    with open(os.path.join(extension, "binary-path"), "w") as f:
        f.write(os.path.realpath(program) + "\n")
    recorded, restored = [], []
    try:
        with GnomeSession(extensions=[extension]) as session:
            os.environ.update(session.root_env())
            home = tempfile.mkdtemp(prefix="bm-home-", dir=session.folder)
            os.chown(home, SESSION_UID, SESSION_UID)
            clipboard = WaylandClipboard(session.root_env())
            app = App(home, session.user_env(), program=program,
                      start=lambda command, **kwargs: session.start_as_user(*command, **kwargs))
            try:
                if not wait_for(lambda: TrayItem.of(app.process.pid), timeout=15):
                    raise RuntimeError("no tray item")
                item = TrayItem.of(app.process.pid)
                time.sleep(11)  # the AppIndicator extension's first AboutToShow holds recording up to 10 s
                for n in range(rounds + 1):
                    text = f"copy {n} made in a Wayland program"
                    started = copy(clipboard, text)
                    took = until(lambda: [e["content"]["value"] for e in app.history()[:1]] == [text], started)
                    if n == 0:
                        continue
                    recorded.append(took)
                    older = app.history()[1]
                    item.choose(older["displayText"])
                    restored.append(until(lambda: clipboard.paste(TEXT) == older["content"]["value"].encode()))
                    # Wait for the restore's own change to be recorded before the next copy.
                    until(lambda: [e["content"]["value"] for e in app.history()[:1]] == [older["content"]["value"]])
            finally:
                app.stop(signal.SIGTERM)
                clipboard.close()
    finally:
        shutil.rmtree(staged, ignore_errors=True)
    for name, figures in (("recorded", recorded), ("restored", restored)):
        print(f"{name}: min {min(figures):.0f} ms, median {statistics.median(figures):.0f} ms, "
              f"max {max(figures):.0f} ms over {len(figures)} rounds")


if __name__ == "__main__":
    main()
