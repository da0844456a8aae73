#!/usr/bin/env python3
"""A StatusNotifierItem host scripted here, beside the xfce4-panel tests: the
test stands in for a panel that draws the app's menu from its DBusMenu
export. It asks for the menu and sends its events in the orders real hosts
send them, then reads what the chosen entry put on the clipboard.

Usage: menu_host_test.py PATH_TO_BRINDLEMUX
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_session import DesktopRun, Session  # noqa: E402
from processes import stop, wait_for  # noqa: E402

from gi.repository import Gio, GLib  # noqa: E402

APP = None
HERE = os.path.dirname(os.path.abspath(__file__))
HISTORY = ["alpha", "beta", "gamma"]  # newest first
CHOSEN = "gamma"


def call(service, path, interface, method, signature=None, args=()):
    parameters = GLib.Variant(signature, args) if signature else None
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return bus.call_sync(service, path, interface, method, parameters, None, Gio.DBusCallFlags.NONE, 5000,
                         None).unpack()


class ScriptedHost:
    """Draws nothing: asks for the menu and sends its events, as a panel does."""

    def __init__(self, service):
        self.service = service
        self.path = call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get", "(ss)",
                         ("org.kde.StatusNotifierItem", "Menu"))[0]

    def about_to_show(self):
        call(self.service, self.path, "com.canonical.dbusmenu", "AboutToShow", "(i)", (0,))

    def item_ids(self):
        """The ids of the items a host shows, by label."""
        _, (_, _, children) = call(self.service, self.path, "com.canonical.dbusmenu", "GetLayout", "(iias)",
                                   (0, -1, []))
        return {props["label"]: item_id for item_id, props, _ in children
                if props.get("visible", True) and "label" in props}

    def event(self, item_id, name):
        call(self.service, self.path, "com.canonical.dbusmenu", "Event", "(isvu)",
             (item_id, name, GLib.Variant("s", ""), 0))

    def events(self, *events):
        """Several events in one call, as hosts built on libdbusmenu send them."""
        call(self.service, self.path, "com.canonical.dbusmenu", "EventGroup", "(a(isvu))",
             ([(item_id, name, GLib.Variant("s", ""), 0) for item_id, name in events],))

    def open(self):
        """The id of the chosen entry in the menu as the host got it on opening."""
        self.about_to_show()
        return self.item_ids()[CHOSEN]


class MenuHostOrderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session()
        cls.watcher_log = os.path.join(cls.session.runtime_dir, "items")
        cls.watcher = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "fake_dbus_services.py"), "watcher",
                                        cls.watcher_log], env=cls.session.env(), stdout=subprocess.PIPE, text=True)
        if cls.watcher.stdout.readline().strip() != "ready":
            stop(cls.watcher)
            cls.session.close()
            raise RuntimeError("the StatusNotifierItem watcher did not start")

    @classmethod
    def tearDownClass(cls):
        stop(cls.watcher)
        cls.session.close()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="bm-home-")
        self.owners = []
        folder = os.path.join(self.home, ".local", "share", "Brindlemux")
        os.makedirs(folder, mode=0o700)
        self.history = os.path.join(folder, "ClipboardHistory.data")
        with open(self.history, "w") as f:
            json.dump([{"id": str(uuid.UUID(int=i + 1, version=4)).upper(), "timestamp": 789000000.0 - i * 60,
                        "content": {"type": "text", "value": text}, "type": "text", "displayText": text}
                       for i, text in enumerate(HISTORY)], f)
        registered = len(self.registered())
        self.log = open(os.path.join(self.home, "app.log"), "w")
        self.app = subprocess.Popen([APP], env=self.session.env(HOME=self.home), stdout=self.log, stderr=self.log)
        self.assertTrue(wait_for(lambda: len(self.registered()) > registered), "the app registered no tray item")
        self.host = ScriptedHost(self.registered()[-1])

    def tearDown(self):
        stop(self.app, signal.SIGKILL)
        self.log.close()
        for owner in self.owners:
            stop(owner)
        shutil.rmtree(self.home, ignore_errors=True)

    def registered(self):
        with open(self.watcher_log) as f:
            return f.read().split()

    def saved_texts(self):
        try:
            with open(self.history) as f:
                return [entry["content"]["value"] for entry in json.load(f)]
        except (OSError, ValueError):  # being replaced
            return []

    def clipboard(self):
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.session.env(),
                              capture_output=True, text=True, timeout=20).stdout

    def copy(self, text, recorded=True):
        """Another program's copy, waited for until the app has recorded it, or with
        `recorded` False until it holds the clipboard (the menu holds recording back)."""
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], env=self.session.env(),
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True)
        owner.stdin.write(text)
        owner.stdin.close()
        self.owners.append(owner)
        if recorded:
            self.assertTrue(wait_for(lambda: self.saved_texts()[:1] == [text]), f"{text!r} was not recorded")
        else:
            self.assertTrue(wait_for(lambda: self.clipboard() == text), f"{text!r} was not copied")
            self.assertNotEqual(self.saved_texts()[:1], [text], "recorded while the menu was open")

    def recorded(self, text):
        self.assertTrue(wait_for(lambda: self.saved_texts()[:1] == [text]), f"{text!r} was not recorded")

    def test_the_entry_the_host_showed_is_chosen_whatever_order_its_events_come_in(self):
        host = lambda: self.host  # noqa: E731: the cases are written before setUp makes it

        def shown_at_the_last_opening():
            gamma = host().open()
            host().event(0, "closed")
            return gamma

        # Each case: what happens up to the click (giving the id the host clicks), and after it.
        cases = {
            "clicked, then closed": (lambda: host().open(), [lambda: host().event(0, "closed")]),
            "closed before clicked, as a host drawing with Qt": (
                lambda: [host().open(), host().event(0, "closed")][0], []),
            "asked for twice": (lambda: [host().open(), host().about_to_show()][0], []),
            "never closed": (lambda: host().open(), []),
            "closed, a copy, then clicked": (
                lambda: [host().open(), host().event(0, "closed"), self.copy("a newer copy")][0], []),
            "a copy held while it is open, recorded at closed, then clicked": (
                lambda: [host().open(), self.copy("a newer copy", recorded=False), host().event(0, "closed"),
                         self.recorded("a newer copy")][0], []),
            "closed and clicked in one group": (lambda: host().open(), "group"),
            "the menu of the last opening, clicked while it asks afresh": (
                lambda: [shown_at_the_last_opening(), self.copy("a newer copy"), host().about_to_show()][0], []),
        }
        for index, (name, (until_click, after_click)) in enumerate(cases.items()):
            with self.subTest(name):
                if index:
                    self.tearDown()
                    self.setUp()
                clicked = until_click()
                if after_click == "group":
                    self.host.events((0, "closed"), (clicked, "clicked"))
                else:
                    self.host.event(clicked, "clicked")
                    for step in after_click:
                        step()
                self.assertTrue(wait_for(lambda: self.clipboard() == CHOSEN),
                                f"the clipboard holds {self.clipboard()!r}")
                self.assertTrue(wait_for(lambda: self.saved_texts()[:1] == [CHOSEN]),
                                f"the history is {self.saved_texts()}")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    APP = os.path.realpath(sys.argv[1])
    del sys.argv[1]
    with DesktopRun():
        result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
