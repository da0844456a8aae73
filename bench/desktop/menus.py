"""Choosing an entry in an application's tray menu as a user does: a right
click on its icon, the item found through the accessibility bus (AT-SPI),
and a left click on it.
"""
import subprocess
import time

from gi.repository import Gio, GLib

from menu_reading import Accessibility
from processes import wait_for


def set_accessibility(enabled):
    """What a desktop's accessibility switch does: the bus tells every application."""
    Gio.bus_get_sync(Gio.BusType.SESSION, None).call_sync(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
        GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", enabled))), None,
        Gio.DBusCallFlags.NONE, 5000, None)


class AccessibilityBus:
    """Accessibility on, for the restore runs only: Qt turns it on for every
    application while it runs. The bus is the desktop run's own, so it meets
    no other session's."""

    def __init__(self, session):
        self.session = session
        self.clicking = None  # the last click's xdotool, still finishing

    def __enter__(self):
        set_accessibility(True)
        # Qt 5 applications (CopyQ) look for the bus on the display's root window first.
        address = Gio.bus_get_sync(Gio.BusType.SESSION, None).call_sync(
            "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, None, Gio.DBusCallFlags.NONE, 5000,
            None).unpack()[0]
        self.session.run("xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address, check=True)
        self.reader = Accessibility()
        return self

    def __exit__(self, *exc):
        self._clicked()
        self.reader.close()
        self.session.run("xprop", "-root", "-remove", "AT_SPI_BUS")
        set_accessibility(False)

    def choose(self, app, wanted, timeout=10):
        """Opens `app`'s tray menu and clicks the item whose name `wanted(name)` accepts.
        Returns the wall-clock time of the click."""
        self._clicked()
        if not wait_for(lambda: not app.other_windows(), timeout=10):  # an image preview over the icon
            raise RuntimeError(f"{app.name}: a window other than the tray icon stayed open")
        x, y, width, height = app.icon_area()
        menu = None
        for _ in range(3):  # a menu still closing can swallow a click
            self.session.click(x + width // 2, y + height // 2, button=3)
            menu = self.reader.find_open_menu(lambda: self.session.key("Down"), timeout=3)
            if menu:
                break
            self.session.key("Escape")
        if not menu:
            raise RuntimeError(f"{app.name}: its tray menu did not open")

        def item():
            try:
                return next((entry for entry in menu.items() if entry.showing and wanted(entry.name)), None)
            except Exception:  # the menu is being rebuilt
                return None
        found = wait_for(item, timeout=timeout)
        if not found:
            names = [entry.name for entry in menu.items()]
            self.session.key("Escape")
            raise RuntimeError(f"{app.name}: no such item in its tray menu: {names}")
        self.session.run("xdotool", "mousemove", *map(str, found.center()))
        time.sleep(0.2)  # the hover settles before the timed click
        clicked = time.time()
        # Not waited for: xdotool lingers 0.1-0.2 s after its click is sent,
        # which would count in every latency measured from the click.
        self.clicking = subprocess.Popen(["xdotool", "click", "1"], env=self.session.env(),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return clicked

    def _clicked(self):
        if self.clicking:
            self.clicking.wait(timeout=20)
            self.clicking = None
