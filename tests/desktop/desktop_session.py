"""Processes of a headless desktop for the end-to-end tests.

A desktop run (DesktopRun) holds what one test process shares with nothing
else on the machine: a runtime folder, a home for the tools, its own session
bus and accessibility bus. In it, Sessions are private X displays, and two
kinds of tray host run on them: trayer (XEmbed) and xfce4-panel with only its
Status Tray plugin (StatusNotifierItem, which most desktops use). Every
process is started here and stopped by PID; the StatusNotifierItem watcher
lives on the run's session bus, so only one host runs at a time.

As a program it runs a command in a desktop run of its own:

    desktop_session.py [--x11] COMMAND [ARGUMENT...]

with --x11 on an X display of the run's (DISPLAY set).
"""
import atexit
import ctypes
import glob
import os
import shutil
import subprocess
import sys
import tempfile

from menu_reading import connection_pid, dbus_property
from processes import parent_of, stop, stop_children, wait_for

XFCONFD = next(iter(glob.glob("/usr/lib/*/xfce4/xfconf/xfconfd")), "xfconfd")  # Debian's multiarch folder
A11Y_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
PR_SET_CHILD_SUBREAPER = 36

# No service folders: D-Bus starts nothing by itself, every service is ours to start and stop.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def descends_from(pid, ancestor):
    """Whether process `pid` is `ancestor` or one of its children's children."""
    while pid and pid > 1:
        if pid == ancestor:
            return True
        pid = parent_of(pid)
    return False


def session_bus_call(*args):
    return subprocess.run(["dbus-send", "--session", "--print-reply=literal", *args],
                          capture_output=True, text=True, timeout=10)


def session_bus_has(name):
    found = session_bus_call("--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.NameHasOwner", f"string:{name}")
    return "boolean true" in found.stdout


class DesktopRun:
    """What one desktop test run shares with no other on the machine: a runtime
    folder, a home for the tools it starts, its own session bus and its own
    accessibility bus. Another run's menus, buses and sockets are never in
    reach, and nothing is written under the real home.

    The process itself joins the run (its environment becomes the run's), since
    its D-Bus and accessibility clients keep the bus they first reach: one run
    per process. Processes that the run's processes leave behind (services a bus
    starts, daemons that fork) become the process's children and are stopped by
    PID when the run ends. With `accessibility`, every client is told that
    assistive technology is on.
    """

    current = None
    started = False

    def __init__(self, accessibility=False):
        self.accessibility = accessibility

    def __enter__(self):
        if DesktopRun.started:
            raise RuntimeError("a process holds one desktop run: its bus clients keep the first run's buses")
        DesktopRun.started = True
        self.saved_environment = dict(os.environ)
        self.processes = []
        self.folder = tempfile.mkdtemp(prefix="bm-run-")
        self.runtime_dir = os.path.join(self.folder, "runtime")
        self.home = os.path.join(self.folder, "home")
        os.mkdir(self.runtime_dir, 0o700)
        os.mkdir(self.home, 0o700)
        # Adopt what our processes leave behind, so that it can be stopped by PID too.
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        try:
            for name in [name for name in os.environ if name.startswith("XDG_")]:
                del os.environ[name]
            for name in ("SESSION_MANAGER", "AT_SPI_BUS_ADDRESS", "DBUS_SESSION_BUS_ADDRESS"):
                os.environ.pop(name, None)
            os.environ.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime_dir,
                              DBUS_SESSION_BUS_ADDRESS=self.start_session_bus())
            # Named for this process's own reader, which would otherwise look first on the caller's display.
            os.environ["AT_SPI_BUS_ADDRESS"] = self.start_accessibility_bus()
        except BaseException:
            self.__exit__()
            raise
        DesktopRun.current = self
        return self

    def start_session_bus(self):
        config = os.path.join(self.folder, "session-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=os.path.join(self.runtime_dir, "bus")))
        reader, writer = os.pipe()
        try:
            self.start("dbus-daemon", f"--config-file={config}", "--nofork", f"--print-address={writer}",
                       pass_fds=(writer,))
        finally:
            os.close(writer)
        with os.fdopen(reader) as announced:
            address = announced.readline().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        return address

    def start_accessibility_bus(self):
        # Without a display: the launcher would name the bus after it and put its address on
        # that display's root window.
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.start(A11Y_BUS_LAUNCHER, "--launch-immediately", *(["--a11y=1"] if self.accessibility else []),
                   env=env)
        if not wait_for(lambda: session_bus_has("org.a11y.Bus")):
            raise RuntimeError("the accessibility bus did not start")
        reply = session_bus_call("--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress")
        address = reply.stdout.strip()
        if not address.startswith("unix:path=" + self.runtime_dir):
            raise RuntimeError(f"the accessibility bus is not the run's own: {address!r} {reply.stderr}")
        return address

    def start(self, *args, env=None, **kwargs):
        process = subprocess.Popen(args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
        self.processes.append(process)
        return process

    def env(self, **extra):
        """The environment of the run's processes. They find the accessibility bus through the session
        bus: a Qt 6.4 application given AT_SPI_BUS_ADDRESS connects to it, but never registers there."""
        env = {k: v for k, v in os.environ.items() if k != "AT_SPI_BUS_ADDRESS"}
        env.update(extra)
        return env

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop(process)
        stop_children()
        os.environ.clear()
        os.environ.update(self.saved_environment)
        shutil.rmtree(self.folder, ignore_errors=True)
        DesktopRun.current = None


def current_run():
    """The process's desktop run; a process that has not begun one begins it here, until it exits."""
    if DesktopRun.current is None:
        run = DesktopRun().__enter__()
        atexit.register(run.__exit__)
    return DesktopRun.current


class Session:
    """One X display of the desktop run (the process's, begun if need be)."""

    def __init__(self, run=None):
        self.desktop_run = run or current_run()
        self.runtime_dir = self.desktop_run.runtime_dir
        self.processes = []
        # Xvfb picks a free display itself and says which: no race with other test runs.
        reader, writer = os.pipe()
        try:
            self.xvfb = self.start("Xvfb", "-displayfd", str(writer), "-screen", "0", "1280x800x24", "-nolisten",
                                   "tcp", "-noreset", env=self.desktop_run.env(), pass_fds=(writer,))
            os.close(writer)
            with os.fdopen(reader) as announced:
                number = announced.readline().strip()
        except Exception:
            self.close()
            raise
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def env(self, **extra):
        return self.desktop_run.env(DISPLAY=self.display, **extra)

    def start(self, *args, env=None, **kwargs):
        """A process of the session's, its output dropped unless `kwargs` say otherwise."""
        kwargs = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, **kwargs}
        process = subprocess.Popen(args, env=env or self.env(), **kwargs)
        self.processes.append(process)
        return process

    def run(self, *args, check=False):
        return subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=20, check=check)

    def close(self):
        for process in reversed(self.processes):
            stop(process)

    # Input and screen.

    def window_area(self, window):
        """(x, y, width, height) of an X window, or None once it has gone."""
        geometry = self.run("xdotool", "getwindowgeometry", "--shell", window)
        if geometry.returncode != 0:
            return None
        values = dict(line.split("=") for line in geometry.stdout.split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, x, y, button=1):
        self.run("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def key(self, *keys):
        self.run("xdotool", "key", *keys)

    def pointer(self):
        values = dict(line.split("=") for line in self.run("xdotool", "getmouselocation", "--shell").stdout.split())
        return int(values["X"]), int(values["Y"])

    def screenshot(self, path, area=None):
        """The screen, or the area (x, y, width, height) of it, as a PNG file."""
        args = ["import", "-window", "root"]
        if area:
            x, y, width, height = area
            args += ["-crop", f"{width}x{height}+{x}+{y}", "+repage"]
        self.run(*args, path, check=True)
        return path

    def colours(self, path):
        return int(self.run("identify", "-format", "%k", path).stdout or 0)


class Trayer:
    """An XEmbed tray at the top right: icons are small windows of their own."""

    name = "XEmbed"

    def __init__(self, session):
        self.session = session
        self.process = session.start("trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                     "--width", "200", "--height", "24", "--transparent", "false")
        if not wait_for(lambda: session.run("xdotool", "search", "--onlyvisible", "--class", "trayer").stdout.strip()):
            raise RuntimeError("trayer did not map its window")

    def draws(self, pid):
        """XEmbed hosts draw no menus."""
        return False

    def icon_area(self, app):
        """Where the app's tray icon is, as (x, y, width, height): its window, named after the icon."""
        # --all: by default xdotool takes a window that meets any one condition.
        found = self.session.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.process.pid),
                                 "--name", "^Clipboard Manager").stdout.split()
        return self.session.window_area(found[0]) if found else None

    def close(self):
        stop(self.process)


PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
"""


class XfcePanel:
    """xfce4-panel with its Status Tray: a StatusNotifierItem host that draws
    the icon inside the panel and each item's menu from its DBusMenu export."""

    name = "StatusNotifierItem"
    WATCHER = "org.kde.StatusNotifierWatcher"

    def __init__(self, session):
        self.session = session
        self.config = tempfile.mkdtemp(prefix="bm-xfce-")
        channel = os.path.join(self.config, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(channel)
        with open(os.path.join(channel, "xfce4-panel.xml"), "w") as f:
            f.write(PANEL_CONFIG)
        env = session.env(XDG_CONFIG_HOME=self.config)
        # Started by hand: D-Bus activation would give it the bus's environment.
        self.xfconfd = session.start(XFCONFD, env=env)
        if not wait_for(lambda: session_bus_has("org.xfce.Xfconf")):
            raise RuntimeError("xfconfd did not start")
        self.panel = session.start("xfce4-panel", "--disable-wm-check", env=env)
        if not wait_for(lambda: session_bus_has(self.WATCHER), timeout=15):
            raise RuntimeError("xfce4-panel's Status Tray did not register the watcher")

    def draws(self, pid):
        """Whether process `pid` is the panel or one of its plugin processes."""
        return descends_from(pid, self.panel.pid)

    def registered_items(self):
        try:
            return dbus_property(self.WATCHER, "/StatusNotifierWatcher", self.WATCHER,
                                 "RegisteredStatusNotifierItems")
        except Exception:  # the watcher is not answering yet
            return []

    def item_of(self, app):
        """The bus name of the app's StatusNotifierItem, once registered."""
        for item in self.registered_items():
            service = item.split("/", 1)[0]
            if connection_pid(service) == app.process.pid:
                return service
        return None

    def icon_area(self, app):
        """The Status Tray plugin's window, once the app's icon is the only one
        in it (a killed app's icon goes a moment after it does, and a click at
        the plugin's centre could hit either). Its process names its menu
        windows alike; the plugin is the top one, in the panel."""
        items = self.registered_items()
        if len(items) != 1 or connection_pid(items[0].split("/", 1)[0]) != app.process.pid:
            return None
        areas = [self.session.window_area(window) for window in
                 self.session.run("xdotool", "search", "--onlyvisible", "--name", "^wrapper-2.0$").stdout.split()]
        areas = [area for area in areas if area]
        return min(areas, key=lambda area: (area[1], area[2] * area[3])) if areas else None

    def close(self):
        # The panel ends its plugin processes; xfconfd is ours to end.
        stop(self.panel)
        stop(self.xfconfd)
        shutil.rmtree(self.config, ignore_errors=True)


def main():
    args = sys.argv[1:]
    x11 = args[:1] == ["--x11"]
    command = args[1:] if x11 else args
    if not command:
        sys.exit(__doc__)
    with DesktopRun() as run:
        session = Session(run) if x11 else None
        try:
            code = subprocess.run(command, env=session.env() if session else run.env()).returncode
        finally:
            if session:
                session.close()
    sys.exit(code)


if __name__ == "__main__":
    main()
