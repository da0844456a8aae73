#!/usr/bin/python3
"""The application on headless GNOME Shell 43 (Wayland, no data-control), through Brindlemux's extension.

Usage: gnome_test.py PATH_TO_BRINDLEMUX EXTENSION_FOLDER ARTIFACTS_FOLDER [TEST ...]

One shell runs for all the tests, with the AppIndicator extension as the
tray host and Brindlemux's extension installed for the application's binary.
The application runs as the session's user, as on a desktop (the extension
will not look at another user's process), with its tray on XWayland. Copies
are made by Wayland programs (wl-copy, with no Brindlemux window focused);
entries are chosen from the menu the application exports, with the calls the
AppIndicator extension makes on a click, and read back with wl-paste.
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gnome_session import BRINDLEMUX_UUID, SESSION_UID, GnomeSession  # noqa: E402
from processes import stop, wait_for  # noqa: E402
from wayland_test import (CUSTOM_BYTES, CUSTOM_TYPE, App, CopiedThings, TrayItem, WaylandClipboard,  # noqa: E402
                          read_bytes)

APP = EXTENSION = ARTIFACTS = None
SERVICE = "io.github.brindlemux.Brindlemux.ShellClipboard"
OWN_OFFER_TYPE = "application/x-brindlemux-offer"
SET_UP = ("Brindlemux sees only X11 programs' copies on GNOME until its GNOME Shell extension runs: run "
          "brindlemux --install-gnome-extension to set it up.\n")
NOT_SHELL = ("A process other than GNOME Shell holds the Brindlemux GNOME Shell extension's bus name "
             f"{SERVICE}: Brindlemux does not believe it and records X11 programs' copies only.\n")
NO_TRAY = ("No system tray is available: Brindlemux records in the background and shows its icon once a tray appears. "
           "GNOME shows one with its AppIndicator extension (gnome-shell-extension-appindicator), once enabled.\n")
# A program of the session that answers as the extension does.
IMPOSTOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform", "qt", "clipboard",
                        "fake_shell_extension.py")
WENT_AWAY = ("The Brindlemux GNOME Shell extension went away (disabled, or GNOME Shell restarted): Brindlemux "
             "records X11 programs' copies only until it is back.\n")


class ShellClipboard(WaylandClipboard):
    """wl-copy and wl-paste on the headless shell. There wl-copy, which takes the selection through a
    surface of its own, now and then exits at once as if replaced while the shell saw no change at all
    (its extension tells none), mostly just after a program's X11 copy: such a copy is made again."""

    def copy(self, data, mime, attempts=3):
        for attempt in range(attempts):
            try:
                return super().copy(data, mime)
            except AssertionError:
                stop(self.copiers.pop())
                if attempt == attempts - 1:
                    raise


class GnomeCase(CopiedThings, unittest.TestCase):
    """One shell for the class's tests, with Brindlemux's extension running."""
    PROTOCOL = 1  # of the extension the shell loads
    @classmethod
    def setUpClass(cls):
        cls.staged = tempfile.mkdtemp(prefix="bm-gnome-extension-")
        extension = os.path.join(cls.staged, BRINDLEMUX_UUID)
        shutil.copytree(EXTENSION, extension)
        if cls.PROTOCOL != 1:
            script = os.path.join(extension, "extension.js")
            with open(script) as f:
                code = f.read()
            with open(script, "w") as f:
                f.write(code.replace("const PROTOCOL = 1;", f"const PROTOCOL = {cls.PROTOCOL};", 1))
        with open(os.path.join(extension, "binary-path"), "w") as f:
            f.write(os.path.realpath(APP) + "\n")
        cls.session = GnomeSession(extensions=[extension]).__enter__()
        try:
            # The test's own bus clients (the tray menu, the watcher) are root's clients of the session.
            os.environ.update(cls.session.root_env())
            if not wait_for(lambda: cls.session.has_name(SERVICE)):
                raise RuntimeError(f"the extension did not start: {cls.session.extension_error(BRINDLEMUX_UUID)}")
            if not wait_for(lambda: cls.session.has_name("org.kde.StatusNotifierWatcher")):
                raise RuntimeError("the AppIndicator extension registered no StatusNotifierWatcher")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)
        shutil.rmtree(cls.staged, ignore_errors=True)

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="bm-home-", dir=self.session.folder)
        os.chown(self.home, SESSION_UID, SESSION_UID)
        self.apps = []
        # Wayland programs (root's clients of the session); the seat has its keyboard, so they can copy.
        self.clipboard = ShellClipboard(self.session.root_env())
        self.clipboard.clear()

    def tearDown(self):
        for app in self.apps:
            app.stop(signal.SIGKILL)
        self.clipboard.close()
        if not self.session.has_name(SERVICE):
            self.session.set_extension_enabled(BRINDLEMUX_UUID, True)
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self):
        app = App(self.home, self.session.user_env(), program=APP,
                  start=lambda command, **kwargs: self.session.start_as_user(*command, **kwargs))
        self.apps.append(app)
        return app

    def launch(self):
        """A running app whose icon the tray has, served by the extension."""
        app = self.start()
        self.assertTrue(wait_for(lambda: TrayItem.of(app.process.pid), timeout=15),
                        f"the app registered no StatusNotifierItem: {app.output()} {app.errors()}")
        return app

    def recorded(self, app, copy, what, value=None):
        """Makes the copy; gives the entry at the top once the history is saved with a new one (of that value)."""
        known = {entry["id"] for entry in app.history()}
        copy()
        new = lambda e: e["id"] not in known and value in (None, e["content"]["value"])  # noqa: E731
        # The AppIndicator extension asks for the menu as it takes the icon, and never says it closed:
        # recording waits up to 10 s then.
        top = wait_for(lambda: next((e for e in app.history()[:1] if new(e)), None), timeout=20)
        self.assertTrue(top, f"the {what} copy was not saved: {app.history()} {app.output()}")
        return top

    def x11_copy(self, text):
        """An X11 program on XWayland owns the clipboard with `text`, until the test ends."""
        owner = self.session.start_as_user("xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING",
                                           stdin=subprocess.PIPE)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        self.clipboard.copiers.append(owner)



class GnomeTest(GnomeCase):
    def test_wayland_copies_are_recorded_and_chosen_back_from_the_tray_menu(self):
        app = self.launch()
        self.session.screenshot(os.path.join(ARTIFACTS, "gnome-tray.png"))
        files = self.make_files()
        png = self.make_png()
        text = "Copied in a Wayland program on GNOME,\n\twith no window focused: ünïcode ✓"
        uri_list = "".join("file://" + urllib.parse.quote(path) + "\r\n" for path in files).encode()
        copies = [("text", text.encode(), "text/plain;charset=utf-8"), ("image", read_bytes(png), "image/png"),
                  ("files", uri_list, "text/uri-list"), ("custom", CUSTOM_BYTES, CUSTOM_TYPE)]
        entries = {}
        for kind, data, mime in copies:
            entries[kind] = self.recorded(app, lambda: self.clipboard.copy(data, mime), kind)
        self.assertEqual(entries["text"]["content"], {"type": "text", "value": text})
        self.assertEqual(entries["image"]["type"], "image")
        self.assert_image_file(app.stored("ClipboardData", entries["image"]["content"]["value"]), png, "TIFF")
        self.assertEqual((entries["files"]["type"], entries["files"]["content"]["value"]), ("file", files))
        custom = json.loads(read_bytes(app.stored("ClipboardData", entries["custom"]["content"]["value"])))
        self.assertEqual(list(custom), [CUSTOM_TYPE])

        item = TrayItem.of(app.process.pid)
        pasted = os.path.join(self.home, "pasted")

        def choose(kind, wanted_type):
            entry = next(e for e in app.history() if e["id"] == entries[kind]["id"])
            item.choose(entry["displayText"])
            self.assertTrue(wait_for(lambda: wanted_type in self.clipboard.types()),
                            f"the {kind} entry is not on the clipboard: {self.clipboard.types()}")
            # Our own change, seen through the shell, is recorded in place of the entry chosen.
            self.assertTrue(wait_for(lambda: app.history()[0]["id"] != entry["id"]
                                     and app.history()[0]["displayText"] == entry["displayText"]),
                            f"the {kind} entry was not recorded again at the top: {app.history()}")
            self.assertEqual(len(app.history()), len(copies))
            return app.history()[0]

        choose("text", "text/plain;charset=utf-8")
        for mime in ("text/plain;charset=utf-8", "UTF8_STRING"):
            self.assertEqual(self.clipboard.paste(mime), text.encode(), mime)
        # GNOME serves text/plain from XWayland's STRING, which X11 holds to Latin-1.
        self.assertEqual(self.clipboard.paste("text/plain"), text.encode("latin-1", "replace"))

        choose("image", "image/png")
        for mime, form in (("image/png", "PNG"), ("image/tiff", "TIFF")):
            with open(pasted, "wb") as f:
                f.write(self.clipboard.paste(mime))
            self.assert_image_file(pasted, png, form)

        choose("files", "text/uri-list")
        listed = self.clipboard.paste("text/uri-list").decode()
        self.assertEqual([urllib.parse.unquote(urllib.parse.urlsplit(url).path) for url in listed.split()], files)
        # What GNOME's file manager pastes.
        copied = self.clipboard.paste("x-special/gnome-copied-files").decode().split("\n")
        self.assertEqual(copied[0], "copy")
        self.assertEqual([urllib.parse.unquote(urllib.parse.urlsplit(url).path) for url in copied[1:]], files)

        choose("custom", CUSTOM_TYPE)
        self.assertEqual(self.clipboard.paste(CUSTOM_TYPE), CUSTOM_BYTES)
        self.assertEqual([entry["type"] for entry in app.history()], ["data", "file", "image", "text"])
        self.assertEqual(app.stop(), 0)
        self.assertEqual(app.output(), "")
        self.assertEqual(app.errors(), "")

    def test_a_copy_past_the_ceiling_is_given_up_at_once_and_said_in_one_line(self):
        ceiling_mib = 32
        settings = App.settings_of(self.home)
        os.makedirs(os.path.dirname(settings))
        with open(settings, "w") as f:
            f.write(f"[General]\nMaximumCopySize={ceiling_mib}\n")
        for path in (os.path.dirname(os.path.dirname(settings)), os.path.dirname(settings), settings):
            os.chown(path, SESSION_UID, SESSION_UID)
        app = self.launch()
        self.recorded(app, lambda: self.clipboard.copy(b"before", "text/plain;charset=utf-8"), "first")
        count = app.setting("LastChangeCount")
        # A Wayland program's copy of eight times the ceiling, passed on by the shell as it comes.
        large = os.path.join(self.home, "large.txt")
        with open(large, "wb") as f:
            f.truncate(8 * ceiling_mib * 1024 * 1024)
        with open(large, "rb") as copied:
            self.clipboard.copiers.append(subprocess.Popen(
                ["wl-copy", "--foreground", "--type", "text/plain;charset=utf-8"], env=self.session.root_env(),
                stdin=copied, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        line = f"Clipboard copy larger than {ceiling_mib} MB not recorded\n"
        self.assertTrue(wait_for(lambda: app.output() == line, timeout=30), f"not given up: {app.output()!r}")
        passed = time.monotonic()
        self.assertTrue(wait_for(lambda: app.setting("LastChangeCount") != count, timeout=2), "the check never ended")
        self.assertLessEqual(time.monotonic() - passed, 2)
        self.assertEqual([entry["content"]["value"] for entry in app.history()], ["before"])
        self.recorded(app, lambda: self.clipboard.copy(b"after", "text/plain;charset=utf-8"), "next", "after")
        self.assertEqual(app.stop(), 0)
        self.assertEqual(app.output(), line)

    def test_a_relaunch_with_the_clipboard_unchanged_records_nothing(self):
        app = self.launch()
        self.recorded(app, lambda: self.clipboard.copy(b"copied before the relaunch", "text/plain;charset=utf-8"),
                      "first")
        self.assertEqual(app.stop(), 0)
        saved = app.history_bytes()

        app = self.launch()
        time.sleep(1.2)  # two polls
        self.assertEqual(app.history_bytes(), saved)
        self.recorded(app, lambda: self.clipboard.copy(b"copied after the relaunch", "text/plain;charset=utf-8"),
                      "second")
        self.assertEqual([entry["content"]["value"] for entry in app.history()],
                         ["copied after the relaunch", "copied before the relaunch"])
        self.assertEqual(app.stop(), 0)
        self.assertEqual(app.output(), "")

    def test_the_owner_quitting_and_the_text_the_shell_keeps_record_nothing(self):
        app = self.launch()
        self.recorded(app, lambda: self.clipboard.copy(b"an older copy", "text/plain;charset=utf-8"), "older")
        self.recorded(app, lambda: self.clipboard.copy(b"kept by the shell", "text/plain;charset=utf-8"), "kept")
        saved = app.history_bytes()
        stop(self.clipboard.copiers.pop())
        # The shell offers the text again on its own.
        self.assertTrue(wait_for(lambda: self.clipboard.paste("text/plain;charset=utf-8") == b"kept by the shell"))
        time.sleep(1.2)  # two polls
        self.assertEqual(app.history_bytes(), saved, app.errors())
        self.assertEqual(app.stop(), 0)

    def test_without_the_extension_one_line_and_a_notification_say_what_to_do_and_x11_copies_are_recorded(self):
        self.session.set_extension_enabled(BRINDLEMUX_UUID, False)
        # GNOME Shell is the notification service: the calls to it are watched on the bus (not the one it
        # passes on to itself).
        monitor = self.session.start_as_root("dbus-monitor", "--session",
                                             "type='method_call',destination='org.freedesktop.Notifications',"
                                             "member='Notify'", stdout=subprocess.PIPE, text=True)
        try:
            self.assertTrue(monitor.stdout.readline())  # its own greeting: it watches from here on
            app = self.launch()
            self.recorded(app, lambda: self.x11_copy("copied in an X11 program"), "X11")
            self.assertEqual(app.history()[0]["content"]["value"], "copied in an X11 program")
            self.assertEqual(app.stop(), 0)
        finally:
            stop(monitor)
        self.assertEqual(app.output(), SET_UP)
        watched = monitor.stdout.read()
        self.assertEqual(watched.count(f'string "{SET_UP.strip()}"'), 1, watched)

    def test_a_program_that_holds_the_extensions_name_is_not_believed(self):
        self.session.set_extension_enabled(BRINDLEMUX_UUID, False)
        impostor = self.session.start_as_user("/usr/bin/python3", self.session.user_file(IMPOSTOR), "--early",
                                              "text/plain=made up", stdin=subprocess.PIPE,
                                              stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(impostor.stdout.readline().strip(), "ready")
            app = self.launch()
            self.recorded(app, lambda: self.x11_copy("copied in an X11 program"), "X11")
            self.assertEqual([entry["content"]["value"] for entry in app.history()], ["copied in an X11 program"])
            self.assertEqual(app.stop(), 0)
        finally:
            stop(impostor)  # before tearDown enables the extension again
        self.assertEqual(app.output(), NOT_SHELL)

    def test_the_extension_going_away_is_said_once_and_recording_resumes_when_it_is_back(self):
        app = self.launch()
        self.recorded(app, lambda: self.clipboard.copy(b"before it went", "text/plain;charset=utf-8"), "first")
        self.session.set_extension_enabled(BRINDLEMUX_UUID, False)
        self.assertTrue(wait_for(lambda: app.output() == WENT_AWAY), repr(app.output()))
        self.recorded(app, lambda: self.x11_copy("an X11 copy meanwhile"), "X11")
        # Back, the extension shows the X11 copy again, which may be recorded again in its place.
        self.session.set_extension_enabled(BRINDLEMUX_UUID, True)
        self.recorded(app, lambda: self.clipboard.copy(b"once it is back", "text/plain;charset=utf-8"), "after",
                      value="once it is back")
        self.assertEqual([entry["content"]["value"] for entry in app.history()],
                         ["once it is back", "an X11 copy meanwhile", "before it went"])
        self.assertEqual(app.stop(), 0)
        self.assertEqual(app.output(), WENT_AWAY)

    def test_set_up_in_a_running_shell_that_knows_the_extension_enables_it_at_once(self):
        self.session.set_extension_enabled(BRINDLEMUX_UUID, False)
        installed = install(self.session)
        self.assertEqual(installed.returncode, 0, installed.stdout)
        self.assertEqual(installed.stdout.splitlines()[1:],
                         ["It is enabled and runs now.",
                          "A tray host runs (the AppIndicator extension): Brindlemux's icon shows in the top bar."])
        self.assertTrue(self.session.has_name(SERVICE))
        app = self.launch()
        self.recorded(app, lambda: self.clipboard.copy(b"once set up", "text/plain;charset=utf-8"), "first")
        self.assertEqual(app.stop(), 0)
        self.assertEqual(app.output(), "")

    def test_version_names_the_clipboard_with_the_extension_and_without(self):
        for enabled, clipboard in ((True, "GNOME Shell through the Brindlemux extension"),
                                   (False, "XWayland only (the Brindlemux GNOME Shell extension is not running)")):
            with self.subTest(enabled=enabled):
                self.session.set_extension_enabled(BRINDLEMUX_UUID, enabled)
                shown = self.session.run_as_user(APP, "--version", env=self.session.user_env(HOME=self.home),
                                                 text=True)
                self.assertEqual(shown.stdout.splitlines()[1:], [f"clipboard: {clipboard}"])


def install(session):
    """brindlemux --install-gnome-extension, as the session's user."""
    return session.run_as_user(APP, "--install-gnome-extension", text=True, timeout=30)


class InstallTest(unittest.TestCase):
    """A session whose shell started without Brindlemux's extension, and without a tray host."""

    def test_unset_it_says_what_is_missing_and_set_up_copies_it_says_a_login_is_needed_and_names_the_tray(self):
        with GnomeSession(enable=()) as session:
            # Before set-up: no extension and no tray, each said once.
            home = tempfile.mkdtemp(prefix="bm-home-", dir=session.folder)
            os.chown(home, SESSION_UID, SESSION_UID)
            app = App(home, session.user_env(), program=APP,
                      start=lambda command, **kwargs: session.start_as_user(*command, **kwargs))
            self.assertTrue(wait_for(lambda: app.output().count("\n") == 2), repr(app.output()))
            self.assertEqual(app.stop(), 0)
            self.assertEqual(sorted(app.output().splitlines(keepends=True)), sorted([SET_UP, NO_TRAY]))

            # Once disabled by the user, which would win over enabled; and the switch for all of the user's off.
            session.run_as_user("gsettings", "set", "org.gnome.shell", "disabled-extensions", f"['{BRINDLEMUX_UUID}']",
                                check=True)
            session.run_as_user("gsettings", "set", "org.gnome.shell", "disable-user-extensions", "true", check=True)
            installed = install(session)
            folder = os.path.join(session.home, ".local", "share", "gnome-shell", "extensions", BRINDLEMUX_UUID)
            self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
            self.assertEqual(installed.stdout.splitlines(), [
                f"Installed the Brindlemux GNOME Shell extension (for GNOME Shell 43) in {folder}, serving "
                f"{os.path.realpath(APP)}.",
                "It is enabled: log out and in again for GNOME Shell to load it.",
                "GNOME runs no extension of yours while its switch for them is off (the Extensions app, or gsettings "
                "set org.gnome.shell disable-user-extensions false): turn it on for this one to run.",
                "No tray host runs: install and enable GNOME's AppIndicator extension "
                "(gnome-shell-extension-appindicator) for Brindlemux's icon in the top bar."])
            # The form GNOME Shell 43 loads, serving this binary, enabled from the next login on.
            for name in os.listdir(EXTENSION):
                self.assertEqual(read_bytes(os.path.join(folder, name)), read_bytes(os.path.join(EXTENSION, name)),
                                 name)
            self.assertEqual(read_bytes(os.path.join(folder, "binary-path")).decode(), os.path.realpath(APP) + "\n")
            enabled = session.run_as_user("gsettings", "get", "org.gnome.shell", "enabled-extensions", text=True)
            self.assertIn(f"'{BRINDLEMUX_UUID}'", enabled.stdout)
            disabled = session.run_as_user("gsettings", "get", "org.gnome.shell", "disabled-extensions", text=True)
            self.assertNotIn(BRINDLEMUX_UUID, disabled.stdout)
            # Again: nothing is added twice.
            self.assertEqual(install(session).returncode, 0)
            enabled = session.run_as_user("gsettings", "get", "org.gnome.shell", "enabled-extensions", text=True)
            self.assertEqual(enabled.stdout.count(BRINDLEMUX_UUID), 1)


class NewUserTest(unittest.TestCase):
    """The road of a new user: a shell with its tray host but not Brindlemux's extension."""

    def test_set_up_then_a_new_login_and_wayland_copies_are_recorded_and_chosen_back_with_nothing_printed(self):
        with GnomeSession() as session:
            installed = install(session)
            self.assertEqual(installed.stdout.splitlines()[1:2],
                             ["It is enabled: log out and in again for GNOME Shell to load it."])
            session.log_in_again()
            os.environ.update(session.root_env())
            self.assertTrue(wait_for(lambda: session.has_name(SERVICE)),
                            f"the extension did not start: {session.extension_error(BRINDLEMUX_UUID)}")
            home = tempfile.mkdtemp(prefix="bm-home-", dir=session.folder)
            os.chown(home, SESSION_UID, SESSION_UID)
            app = App(home, session.user_env(), program=APP,
                      start=lambda command, **kwargs: session.start_as_user(*command, **kwargs))
            clipboard = ShellClipboard(session.root_env())
            try:
                self.assertTrue(wait_for(lambda: TrayItem.of(app.process.pid), timeout=15), app.errors())
                for text in ("the first copy after set-up", "the second"):
                    clipboard.copy(text.encode(), "text/plain;charset=utf-8")
                    # Up to 10 s: the AppIndicator extension asks for the menu as it takes the icon.
                    self.assertTrue(wait_for(lambda: [e["content"]["value"] for e in app.history()[:1]] == [text],
                                             timeout=20), f"{text!r} was not recorded: {app.history()}")
                first = next(e for e in app.history() if e["content"]["value"] == "the first copy after set-up")
                TrayItem.of(app.process.pid).choose(first["displayText"])
                self.assertTrue(wait_for(lambda: clipboard.paste("text/plain;charset=utf-8")
                                         == b"the first copy after set-up"), "the chosen entry was not put back")
                self.assertEqual(app.stop(), 0)
                self.assertEqual((app.output(), app.errors()), ("", ""))
            finally:
                app.stop(signal.SIGKILL)
                clipboard.close()


class MismatchTest(GnomeCase):
    """A shell that loaded an extension of another protocol: an update it keeps until the next login."""
    PROTOCOL = 2

    def test_an_extension_of_another_protocol_is_named_in_one_line_and_x11_copies_are_recorded(self):
        app = self.start()
        self.recorded(app, lambda: self.x11_copy("copied in an X11 program"), "X11")
        self.assertEqual(app.stop(), 0)
        self.assertEqual(app.output(), (
            "The Brindlemux GNOME Shell extension running speaks version 2 of its protocol and this Brindlemux "
            "version 1: log out and in again to load the one installed with it (brindlemux "
            "--install-gnome-extension installs this Brindlemux's). Until then it records X11 programs' copies "
            "only.\n"))


if __name__ == "__main__":
    APP, EXTENSION, ARTIFACTS = (os.path.abspath(arg) for arg in sys.argv[1:4])
    os.makedirs(ARTIFACTS, exist_ok=True)
    del sys.argv[1:4]
    unittest.main(verbosity=2)
