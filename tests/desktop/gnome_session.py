#!/usr/bin/python3
"""A headless GNOME Shell session for the desktop tests (GNOME Shell 43 on Debian 12).

GnomeSession starts `gnome-shell --headless --wayland` as uid 65534 in a
private folder: its own session bus (whose policy lets root in too, so that
root-run tests reach it), an empty stand-in for the system bus (the shell
insists on one where /run/systemd/seats exists), the AppIndicator extension
and the extensions given installed and enabled before it starts. Once it is
up, a Mutter RemoteDesktop session gives the seat a keyboard (until then no
Wayland program can copy) and one Escape closes the overview shown at start.
Every process is started here and stopped by PID; what the session's
processes leave behind (bus-activated services) is found by its runtime
folder in their environment and stopped too.

    with GnomeSession(extensions=[folder]) as session:
        session.run_as_user("wl-copy", "text")

As a program it runs a command as the session's user in a session of its
own, with Brindlemux's extension installed (the form GNOME 43 loads):

    gnome_session.py [--extension FOLDER] [--binary-path PATH] [--as-root] COMMAND [ARGUMENT...]

FOLDER defaults to $BRINDLEMUX_GNOME_EXTENSION, the built legacy/<uuid>
folder; the extension serves the binary at PATH, by default COMMAND's own.
The command's environment is the caller's with the session's bus, runtime
folder, home and displays (WAYLAND_DISPLAY, DISPLAY and XAUTHORITY for
XWayland). It must be readable by uid 65534.
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from processes import stop, wait_for

SESSION_UID = 65534
APPINDICATOR = "ubuntu-appindicators@ubuntu.com"
BRINDLEMUX_UUID = "brindlemux@brindlemux.github.io"
READY_TIMEOUT = 60
KEY_ESCAPE = 0xff1b

# The shell's extension states (org.gnome.Shell.Extensions).
ENABLED, DISABLED, ERROR = 1, 2, 3

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>{kind}</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  {services}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <allow user="root"/>
  </policy>
</busconfig>
"""

# Set in dconf before the shell starts.
SETTINGS = [
    ("org.gnome.shell", "disable-user-extensions", "false"),
    ("org.gnome.shell", "welcome-dialog-last-shown-version", "'99'"),
    ("org.gnome.desktop.session", "idle-delay", "uint32 0"),  # never blank during a long test
]


def x_socket_folder():
    """X servers put their sockets in /tmp/.X11-unix and use it only if root or
    their own user owns it: XWayland as nobody would make it nobody's, and every
    later X server of root's would fail. As root, keep it what a booted system has."""
    if os.getuid() != 0:
        return
    os.makedirs("/tmp/.X11-unix", exist_ok=True)
    os.chown("/tmp/.X11-unix", 0, 0)
    os.chmod("/tmp/.X11-unix", 0o1777)


def environment_of(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            return f.read().split(b"\0")
    except OSError:
        return []


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()
    except OSError:
        return ""


class GnomeSession:
    def __init__(self, extensions=(), enable=(APPINDICATOR,), size="1280x800"):
        """`extensions`: folders named after their uuid, installed for the session's user and enabled;
        `enable`: uuids of extensions installed system-wide to enable as well."""
        self.extensions = list(extensions)
        self.enable = list(enable) + [os.path.basename(os.path.normpath(e)) for e in self.extensions]
        self.size = size
        self.processes = []
        self.connection = None
        self.leftovers = []

    # Starting and stopping.

    def __enter__(self):
        x_socket_folder()
        # In /tmp, which uid 65534 can pass through (TMPDIR might not be); the folder itself becomes the user's.
        self.folder = tempfile.mkdtemp(prefix="bm-gnome-", dir="/tmp")
        try:
            self.start_session()
        except BaseException:
            self.__exit__()
            raise
        return self

    def start_session(self):
        self.runtime_dir = os.path.join(self.folder, "run")
        self.home = os.path.join(self.folder, "home")
        self.root_runtime_dir = os.path.join(self.folder, "root-run")  # root's clients get one of their own
        self.log_path = os.path.join(self.folder, "shell.log")
        extensions_dir = os.path.join(self.home, ".local/share/gnome-shell/extensions")
        os.makedirs(extensions_dir)
        os.mkdir(self.runtime_dir, 0o700)
        os.mkdir(self.root_runtime_dir, 0o700)
        for extension in self.extensions:
            shutil.copytree(extension, os.path.join(extensions_dir, os.path.basename(os.path.normpath(extension))))
        # Without it, the shell shows a notification that the screen lock is off.
        open(os.path.join(self.home, ".local/share/gnome-shell/lock-warning-shown"), "w").close()
        for root, folders, files in os.walk(self.folder):
            for name in folders + files:
                if os.path.join(root, name) != self.root_runtime_dir:
                    os.chown(os.path.join(root, name), SESSION_UID, SESSION_UID)
        os.chown(self.folder, SESSION_UID, SESSION_UID)
        self.start_processes(SETTINGS + [("org.gnome.shell", "enabled-extensions",
                                          "[" + ", ".join(f"'{uuid}'" for uuid in self.enable) + "]")])

    def log_in_again(self):
        """Ends the session's processes and starts them again with the same home and settings, as the user
        logging out and in: the shell then loads the extensions installed meanwhile."""
        self.stop_processes()
        self.start_processes()

    def start_processes(self, settings=()):
        """The buses, then `settings` (schema, key, value) set, then the shell."""
        self.bus_address = self.start_bus("session", "bus", "<standard_session_servicedirs/>")
        self.system_bus_address = self.start_bus("system", "system-bus", "")
        for schema, key, value in settings:
            self.run_as_user("gsettings", "set", schema, key, value, check=True)

        self.log = open(self.log_path, "w")
        # RUNNING_UNDER_GDM makes mutter give XWayland displays from :1024 upward, away from other tests' Xvfb.
        self.shell = self.start_as_user("gnome-shell", "--headless", "--wayland", "--virtual-monitor", self.size,
                                        env=self.user_env(RUNNING_UNDER_GDM="1", DISPLAY=None, XAUTHORITY=None,
                                                          WAYLAND_DISPLAY=None),
                                        stdout=self.log, stderr=subprocess.STDOUT)
        started = time.monotonic()
        if not wait_for(lambda: self.shell.poll() is not None or "GNOME Shell started" in self.log_text(),
                        timeout=READY_TIMEOUT, interval=0.1) or self.shell.poll() is not None:
            raise RuntimeError(f"GNOME Shell did not start:\n{self.log_tail()}")
        self.ready_after = time.monotonic() - started
        displays = re.findall(r"Using public X11 display (:\d+)", self.log_text())
        self.display = displays[-1] if displays else None
        self.xauthority = next(iter(glob.glob(os.path.join(self.runtime_dir, ".mutter-Xwaylandauth.*"))), None)
        self.wayland_display = os.path.join(self.runtime_dir, "wayland-0")
        self.connect()
        self.give_keyboard()

    def start_bus(self, kind, socket, services):
        config = os.path.join(self.folder, f"{kind}-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(kind=kind, socket=os.path.join(self.runtime_dir, socket), services=services))
        reader, writer = os.pipe()
        try:
            self.start_as_user("dbus-daemon", f"--config-file={config}", "--nofork", f"--print-address={writer}",
                               env=self.user_env(DBUS_SESSION_BUS_ADDRESS=None, DBUS_SYSTEM_BUS_ADDRESS=None),
                               pass_fds=(writer,))
        finally:
            os.close(writer)
        with os.fdopen(reader) as announced:
            address = announced.readline().strip()
        if not address:
            raise RuntimeError(f"the session's {kind} bus did not start")
        return address

    def connect(self):
        """This process's own connection to the session's bus, kept for the keyboard."""
        from gi.repository import Gio
        self.connection = Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def call(self, destination, path, interface, method, parameters=None, reply_type=None, timeout=10):
        from gi.repository import GLib
        reply = self.connection.call_sync(destination, path, interface, method, parameters,
                                          GLib.VariantType(reply_type) if reply_type else None,
                                          0, int(timeout * 1000), None)
        return reply.unpack() if reply else None

    def give_keyboard(self):
        """The seat's keyboard: a RemoteDesktop session of this process's connection, ended with it."""
        desktop = "org.gnome.Mutter.RemoteDesktop"
        if not wait_for(lambda: self.has_name(desktop)):
            raise RuntimeError("Mutter's RemoteDesktop is not on the bus")
        self.remote_desktop = self.call(desktop, "/org/gnome/Mutter/RemoteDesktop", desktop, "CreateSession",
                                        reply_type="(o)")[0]
        self.call(desktop, self.remote_desktop, desktop + ".Session", "Start")
        self.key(KEY_ESCAPE)
        if not wait_for(lambda: not self.overview_active(), timeout=10):
            raise RuntimeError("the overview shown at start did not close")

    def key(self, keysym):
        from gi.repository import GLib
        desktop = "org.gnome.Mutter.RemoteDesktop"
        for pressed in (True, False):
            self.call(desktop, self.remote_desktop, desktop + ".Session", "NotifyKeyboardKeysym",
                      GLib.Variant("(ub)", (keysym, pressed)))

    def overview_active(self):
        from gi.repository import GLib
        return self.call("org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.gnome.Shell", "OverviewActive")), "(v)")[0]

    def __exit__(self, *exc):
        try:
            self.stop_processes()
        finally:
            if not os.environ.get("BRINDLEMUX_KEEP_GNOME_SESSION"):  # kept to look into
                shutil.rmtree(self.folder, ignore_errors=True)

    def stop_processes(self):
        if self.connection:
            try:
                self.connection.close_sync(None)
            except Exception:  # the bus went first
                pass
            self.connection = None
        for process in reversed(self.processes):
            stop(process)
            for pipe in (process.stdin, process.stdout, process.stderr):
                if pipe:
                    pipe.close()
        self.processes = []
        if getattr(self, "log", None):
            self.log.close()
        try:
            self.leftovers += self.stop_leftovers()
        finally:
            x_socket_folder()
            self.remove_x_files()

    def stop_leftovers(self):
        """Stops, by PID, the processes the session's own left behind; returns them as (pid, command)."""
        mine = {f"XDG_RUNTIME_DIR={folder}".encode() for folder in
                (getattr(self, "runtime_dir", None), getattr(self, "root_runtime_dir", None)) if folder}

        def left():
            return [pid for pid in (int(entry) for entry in os.listdir("/proc") if entry.isdigit())
                    if pid != os.getpid() and mine.intersection(environment_of(pid))]
        # Bus-activated services end by themselves once their bus has gone.
        wait_for(lambda: not left(), timeout=2)
        found = [(pid, command_of(pid)) for pid in left()]
        for pid, _ in found:
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        if not wait_for(lambda: not left(), timeout=5):
            for pid in left():
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if not wait_for(lambda: not left(), timeout=5):
            raise RuntimeError(f"the session's processes outlived SIGKILL: {[command_of(pid) for pid in left()]}")
        return found

    def remove_x_files(self):
        """The lock file and socket of our XWayland, if it left them (it does when killed)."""
        if not getattr(self, "display", None):
            return
        number = self.display[1:]
        for path in (f"/tmp/.X{number}-lock", f"/tmp/.X11-unix/X{number}"):
            try:
                if os.lstat(path).st_uid == SESSION_UID:
                    os.unlink(path)
            except OSError:
                pass

    # The session's environment and processes.

    def user_env(self, **extra):
        """The environment of the session user's processes; a value of None leaves a name out."""
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin", "LANG": "C.UTF-8", "USER": "nobody", "LOGNAME": "nobody",
            "SHELL": "/bin/sh", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime_dir,
            "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "GNOME",
            "DBUS_SESSION_BUS_ADDRESS": getattr(self, "bus_address", None),
            "DBUS_SYSTEM_BUS_ADDRESS": getattr(self, "system_bus_address", None),
            "WAYLAND_DISPLAY": "wayland-0", "DISPLAY": getattr(self, "display", None),
            "XAUTHORITY": getattr(self, "xauthority", None),
        }
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def root_env(self, **extra):
        """The environment of root's clients of the session: the Wayland socket by its full path, XWayland, the bus."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY")}
        env.update(XDG_RUNTIME_DIR=self.root_runtime_dir, DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                   WAYLAND_DISPLAY=self.wayland_display, DISPLAY=self.display or "", XAUTHORITY=self.xauthority or "")
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def start_as_user(self, *args, env=None, **kwargs):
        """A process of the session's user, stopped with the session; output dropped unless `kwargs` say."""
        kwargs = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "cwd": self.home, **kwargs}
        process = subprocess.Popen(args, env=env or self.user_env(), user=SESSION_UID, group=SESSION_UID,
                                   extra_groups=[], **kwargs)
        self.processes.append(process)
        return process

    def run_as_user(self, *args, env=None, timeout=20, check=False, **kwargs):
        return subprocess.run(args, env=env or self.user_env(), user=SESSION_UID, group=SESSION_UID,
                              extra_groups=[], cwd=self.home, capture_output=True, timeout=timeout, check=check,
                              **kwargs)

    def start_as_root(self, *args, env=None, **kwargs):
        kwargs = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, **kwargs}
        process = subprocess.Popen(args, env=env or self.root_env(), **kwargs)
        self.processes.append(process)
        return process

    def run_as_root(self, *args, env=None, timeout=20, check=False, **kwargs):
        return subprocess.run(args, env=env or self.root_env(), capture_output=True, timeout=timeout, check=check,
                              **kwargs)

    def user_file(self, source, name=None):
        """A copy of `source` the session's user can read (the caller's folders may be closed to it)."""
        path = os.path.join(self.folder, name or os.path.basename(source))
        shutil.copy(source, path)
        os.chown(path, SESSION_UID, SESSION_UID)
        return path

    # What the shell offers.

    def has_name(self, name):
        from gi.repository import GLib
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         GLib.Variant("(s)", (name,)), "(b)")[0]

    def extension_state(self, uuid):
        """The shell's state of the extension (ENABLED, DISABLED, ERROR...), None if unknown to it."""
        from gi.repository import GLib
        info = self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions", "GetExtensionInfo",
                         GLib.Variant("(s)", (uuid,)), "(a{sv})")[0]
        return int(info["state"]) if "state" in info else None

    def extension_error(self, uuid):
        from gi.repository import GLib
        errors = self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                           "GetExtensionErrors", GLib.Variant("(s)", (uuid,)), "(as)")[0]
        return "; ".join(errors)

    def set_extension_enabled(self, uuid, enabled, timeout=10):
        """gnome-extensions enable/disable, as the session's user would; waits until the shell did it."""
        done = self.run_as_user("gnome-extensions", "enable" if enabled else "disable", uuid, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"gnome-extensions: {done.stderr.strip()}")
        wanted = ENABLED if enabled else DISABLED
        if not wait_for(lambda: self.extension_state(uuid) == wanted, timeout=timeout):
            raise RuntimeError(f"{uuid} is in state {self.extension_state(uuid)}, not {wanted}: "
                               f"{self.extension_error(uuid)}")

    def screenshot(self, path):
        """The screen as a PNG file. The shell takes screenshots only for a few well-known names: own one."""
        from gi.repository import GLib
        owned = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                          GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), "(u)")[0]  # 4: do not queue
        if owned not in (1, 4):  # primary owner, or already
            raise RuntimeError(f"could not own org.gnome.Screenshot ({owned})")
        # Written by the shell, as the session's user.
        inside = os.path.join(self.folder, f"screenshot-{time.monotonic_ns()}.png")
        ok, _ = self.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                          "Screenshot", GLib.Variant("(bbs)", (False, False, inside)), "(bs)", timeout=30)
        if not ok:
            raise RuntimeError("the shell took no screenshot")
        shutil.move(inside, path)
        return path

    def log_text(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def log_tail(self, lines=30):
        return "\n".join(self.log_text().splitlines()[-lines:])


def main():
    args = sys.argv[1:]
    extension = os.environ.get("BRINDLEMUX_GNOME_EXTENSION")
    binary_path = None
    as_root = False
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--as-root":
            as_root = True
        elif option in ("--extension", "--binary-path") and args:
            value = args.pop(0)
            if option == "--extension":
                extension = value
            else:
                binary_path = value
        else:
            sys.exit(__doc__)
    if not args:
        sys.exit(__doc__)
    staged = None
    extensions = []
    if extension:
        # A copy that says which binary it serves.
        staged = tempfile.mkdtemp(prefix="bm-gnome-extension-")
        copy = os.path.join(staged, BRINDLEMUX_UUID)
        shutil.copytree(extension, copy)
        with open(os.path.join(copy, "binary-path"), "w") as f:
            f.write(os.path.realpath(binary_path or shutil.which(args[0]) or args[0]) + "\n")
        extensions.append(copy)
    try:
        with GnomeSession(extensions=extensions) as session:
            if extension and not wait_for(lambda: session.has_name("io.github.brindlemux.Brindlemux.ShellClipboard")):
                sys.exit(f"the extension did not start: {session.extension_error(BRINDLEMUX_UUID)}")
            passed = {k: v for k, v in os.environ.items()
                      if not k.startswith(("XDG_", "DBUS_")) and k not in (
                          "DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "HOME", "USER", "LOGNAME")}
            if as_root:
                env = session.root_env()
                code = subprocess.run(args, env=env).returncode
            else:
                env = session.user_env(**{k: v for k, v in passed.items() if k not in ("PATH", "SHELL")})
                code = subprocess.run(args, env=env, user=SESSION_UID, group=SESSION_UID, extra_groups=[],
                                      cwd=session.home).returncode
        if session.leftovers:
            print(f"gnome_session.py: stopped what the session left: {session.leftovers}", file=sys.stderr)
    finally:
        if staged:
            shutil.rmtree(staged, ignore_errors=True)
    sys.exit(code)


if __name__ == "__main__":
    main()
