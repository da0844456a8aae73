#!/usr/bin/python3
"""Brindlemux's GNOME Shell extension in a headless GNOME Shell 43.

One shell runs for all the cases (gnome_session.py), with the extension's
43-44 form installed; its binary-path names /usr/bin/python3, so that the
client (gnome_clipboard_client.py, run as the session's user by that
python) is served once it owns the application's name. Programs copy with
wl-copy, and with an X11 owner on XWayland where several types are offered
at once, or one is never answered.

    gnome_extension_test.py BUILT_LEGACY_EXTENSION_FOLDER
"""
import base64
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from gnome_session import APPINDICATOR, ENABLED, GnomeSession
from processes import stop, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
UUID = "brindlemux@brindlemux.github.io"
SERVICE_NAME = "io.github.brindlemux.Brindlemux.ShellClipboard"
CHANGED = f"{SERVICE_NAME}.Error.Changed"
NOT_OFFERED = f"{SERVICE_NAME}.Error.NotOffered"
UNFINISHED = f"{SERVICE_NAME}.Error.Unfinished"
ACCESS_DENIED = "org.freedesktop.DBus.Error.AccessDenied"
PYTHON = "/usr/bin/python3"
ANSWER_TIMEOUT = 30

EXTENSION = None  # the built extension
session = None
extension_folder = None


class Client:
    """gnome_clipboard_client.py as the session's user, run by `python`."""

    def __init__(self, python=PYTHON):
        self.process = session.start_as_user(python, session.user_file(os.path.join(HERE, "gnome_clipboard_client.py")),
                                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=None, text=True)
        self.name = self.answer()["ready"]

    def answer(self):
        ready, _, _ = select.select([self.process.stdout], [], [], ANSWER_TIMEOUT)
        line = self.process.stdout.readline() if ready else ""
        if not line:
            raise RuntimeError("the client did not answer")
        return json.loads(line)

    def __call__(self, what, **args):
        self.process.stdin.write(json.dumps({"do": what, **args}) + "\n")
        self.process.stdin.flush()
        return self.answer()

    def serial(self):
        return self("hello")["reply"][1]

    def changed(self, timeout=10):
        return self("changed", timeout=timeout)["reply"]

    def received(self):
        return self("received")["reply"]

    def read(self, serial, mime):
        """The bytes (whole: the pipe ended, then success), or the refusal's name (nothing came, and the pipe
        ended first)."""
        answer = self("read", serial=serial, mime=mime)
        if "error" in answer:
            if answer["data"] or not answer["ended"]:
                raise AssertionError(f"reading {mime} was refused ({answer['error']}), but not before "
                                     f"{len(base64.b64decode(answer['data']))} bytes came, ended {answer['ended']}")
            return answer["error"]
        if not answer["ended"]:
            raise AssertionError(f"reading {mime} did not end")
        return base64.b64decode(answer["reply"])

    def close(self):
        stop(self.process)


def copy(*args, data=None):
    """wl-copy as the session's user, serving until another program copies."""
    process = session.start_as_user("wl-copy", "--foreground", *args,
                                    stdin=subprocess.PIPE if data is not None else subprocess.DEVNULL)
    if data is not None:
        process.stdin.write(data)
        process.stdin.close()
    return process


def copy_with_x11(offers, stalled=()):
    """An X11 program on XWayland offering every (type, text) at once, and the `stalled` types it never answers."""
    owner = session.start_as_user(PYTHON, session.user_file(os.path.join(HERE, "gnome_x11_owner.py")),
                                  *[f"{mime}={text}" for mime, text in offers],
                                  *[arg for mime in stalled for arg in ("--stall", mime)],
                                  stdout=subprocess.PIPE, text=True)
    if owner.stdout.readline().strip() != "ready":
        raise RuntimeError("the X11 owner did not take the clipboard")
    return owner


def shell_offers(text):
    """Whether the shell offers `text` to X11 programs: it does from the change's own signal emission, so the
    extension has seen the change by then."""
    shown = session.run_as_root("xclip", "-o", "-selection", "clipboard", timeout=10)
    return shown.returncode == 0 and shown.stdout == text.encode()


def setUpModule():
    global session, extension_folder
    # A copy that serves the python the clients run on.
    extension_folder = tempfile.mkdtemp(prefix="bm-gnome-extension-")
    installed = os.path.join(extension_folder, UUID)
    shutil.copytree(EXTENSION, installed)
    with open(os.path.join(installed, "binary-path"), "w") as f:
        f.write(os.path.realpath(PYTHON) + "\n")
    session = GnomeSession(extensions=[installed]).__enter__()
    try:
        for uuid in (APPINDICATOR, UUID):
            if session.extension_state(uuid) != ENABLED:
                raise RuntimeError(f"{uuid} is not enabled: {session.extension_error(uuid)}")
        if not wait_for(lambda: session.has_name(SERVICE_NAME)):
            raise RuntimeError(f"the extension does not own {SERVICE_NAME}")
    except BaseException:
        tearDownModule()
        raise


def tearDownModule():
    try:
        session.__exit__(None, None, None)
        if session.leftovers:
            print(f"stopped what the session's processes left: {session.leftovers}", file=sys.stderr)
    finally:
        shutil.rmtree(extension_folder, ignore_errors=True)


class ShellClipboardTest(unittest.TestCase):
    """The cases run in order, each from the clipboard the one before left."""

    @classmethod
    def setUpClass(cls):
        cls.app = Client()
        assert cls.app("own")["reply"] == 1
        cls.stranger = Client()  # listens for Changed as any client would
        cls.eavesdropper = Client()  # sees every Changed on the bus, whoever it is sent to
        cls.eavesdropper("eavesdrop")

    @classmethod
    def tearDownClass(cls):
        for client in (cls.app, cls.stranger, cls.eavesdropper):
            client.close()

    def setUp(self):
        self.app.received()
        self.eavesdropper.received()

    def told(self, serial):
        """What the eavesdropper saw of `serial`, as (types, origin, destination). The shell answers its ping
        after every signal it sent before."""
        self.eavesdropper("ping")
        return [tuple(change[1:]) for change in self.eavesdropper.received() if change[0] == serial]

    def test_1_copies_are_told_and_read(self):
        hello = self.app("hello")["reply"]
        self.assertEqual(hello[0], 1)

        copy("héllo, GNOME")
        serial, types, origin, destination = self.app.changed()
        self.assertEqual((serial, origin, destination), (hello[1] + 1, "copy", self.app.name))
        self.assertIn("text/plain", types)
        self.assertIn("text/plain;charset=utf-8", types)
        self.assertEqual(self.app("hello")["reply"], [1, serial, types])
        for mime in ("text/plain", "text/plain;charset=utf-8"):
            self.assertEqual(self.app.read(serial, mime), "héllo, GNOME".encode(), mime)

        # Bytes of every value, more than a socket's buffer holds, of a type of the program's own.
        data = bytes(range(256)) * 1200
        copy("--type", "application/x-test", data=data)
        custom, types, origin, _ = self.app.changed()
        self.assertEqual((custom, origin), (serial + 1, "copy"))
        self.assertIn("application/x-test", types)
        self.assertEqual(self.app.read(custom, "application/x-test"), data)

        for asked, mime, refusal in [(custom, "text/html", NOT_OFFERED),
                                     (serial, "text/plain", CHANGED),
                                     (serial, "application/x-test", CHANGED),
                                     (custom + 1, "application/x-test", CHANGED)]:
            self.assertEqual(self.app.read(asked, mime), refusal, (asked, mime))

    def test_2_secrets_are_neither_told_nor_read(self):
        cases = [
            ("concealed", [("text/plain", "hunter2"), ("org.nspasteboard.ConcealedType", "")], True),
            ("transient", [("text/plain", "hunter2"), ("org.nspasteboard.TransientType", "")], True),
            ("KDE's hint", [("text/plain", "hunter2"), ("x-kde-passwordManagerHint", "secret")], True),
            ("KDE's hint of no secret", [("text/plain", "public"), ("x-kde-passwordManagerHint", "public")], False),
        ]
        for what, offers, secret in cases:
            with self.subTest(what):
                before = self.app.serial()
                copy_with_x11(offers)
                self.assertTrue(wait_for(lambda: self.app.serial() == before + 1), "the change is counted")
                serial, types = self.app("hello")["reply"][1:]
                if secret:
                    self.assertEqual(types, [])
                    self.assertEqual(self.app.read(serial, "text/plain"), NOT_OFFERED)
                    self.assertEqual(self.app.received(), [])
                    self.assertEqual(self.told(serial), [], "told to no one")
                else:
                    self.assertEqual(self.app.received(), [[serial, types, "copy", self.app.name]])
                    self.assertLessEqual({mime for mime, _ in offers}, set(types))
                    self.assertEqual(self.app.read(serial, "text/plain"), b"public")

    def test_2b_the_text_the_shell_keeps_of_a_secret_is_a_secret_too(self):
        before = self.app.serial()
        owner = copy_with_x11([("text/plain;charset=utf-8", "hunter2"), ("text/plain", "hunter2"),
                               ("org.nspasteboard.ConcealedType", "")])
        self.assertTrue(wait_for(lambda: self.app.serial() == before + 1), "the change is counted")
        time.sleep(0.5)  # the shell reads the text it keeps as the change comes
        stop(owner)
        # No owner (told: it holds nothing), then the shell's copy of the secret's text (not told).
        self.assertTrue(wait_for(lambda: shell_offers("hunter2")), "the shell kept no text")
        self.assertTrue(wait_for(lambda: self.app.serial() == before + 3), "the kept text is counted")
        serial, types = self.app("hello")["reply"][1:]
        self.assertEqual((serial, types), (before + 3, []))
        self.assertEqual(self.app.read(serial, "text/plain;charset=utf-8"), NOT_OFFERED)
        self.assertEqual(self.app.received(), [[before + 2, [], "none", self.app.name]])

    def test_3_only_the_application_is_told_and_served(self):
        copy("for the application")
        serial, _, _, _ = self.app.changed()
        self.assertEqual([destination for _, _, destination in self.told(serial)], [self.app.name],
                         "told to the application alone")
        # Its answer comes after any signal the extension had sent it.
        self.assertEqual(self.stranger("hello"), {"error": ACCESS_DENIED})
        self.assertEqual(self.stranger.read(serial, "text/plain"), ACCESS_DENIED)
        self.assertEqual(self.stranger.received(), [], "a client not owning the name hears nothing")

        # The application's name owned by another binary.
        other_python = session.user_file(os.path.realpath(PYTHON), "other-python")
        os.chmod(other_python, 0o755)
        impostor = Client(other_python)
        try:
            self.app("release")
            self.assertEqual(impostor("own")["reply"], 1)
            self.assertEqual(impostor("hello"), {"error": ACCESS_DENIED})
            self.assertEqual(impostor.read(serial, "text/plain"), ACCESS_DENIED)
            copy("for the impostor")
            self.assertTrue(wait_for(lambda: shell_offers("for the impostor")))
            impostor("hello")
            self.assertEqual(impostor.received(), [], "the impostor hears nothing")
        finally:
            impostor.close()
            owned = self.app("own")["reply"]
        self.assertEqual(owned, 1)
        self.assertEqual(self.app.serial(), serial + 1, "the change was counted")
        self.assertEqual(self.told(serial + 1), [], "and told to no one")

    def test_4_a_program_that_quits(self):
        owner = copy("kept by the shell")
        serial, _, origin, _ = self.app.changed()
        self.assertEqual(origin, "copy")
        # The shell keeps what it read of the text by the time its program quits (nothing, if it quits at
        # once): once this read is done, so is the shell's, asked before.
        self.assertEqual(self.app.read(serial, "text/plain"), b"kept by the shell")
        stop(owner)
        # No owner, then the shell offers what it kept of the text.
        self.assertEqual(self.app.changed(), [serial + 1, [], "none", self.app.name])
        kept = self.app.changed()
        self.assertEqual(kept, [serial + 2, ["text/plain;charset=utf-8"], "kept", self.app.name])
        self.assertEqual(self.app.read(serial + 2, "text/plain;charset=utf-8"), b"kept by the shell")

    def test_5_disabled_and_enabled_again(self):
        session.set_extension_enabled(UUID, False)
        self.assertFalse(session.has_name(SERVICE_NAME))
        self.assertEqual(self.app("hello"), {"error": "org.freedesktop.DBus.Error.ServiceUnknown"})
        copy("while disabled")
        self.assertTrue(wait_for(lambda: shell_offers("while disabled")))
        self.eavesdropper("ping")
        self.assertEqual(self.eavesdropper.received(), [], "disabled, it tells no one")
        self.assertEqual([line for line in session.log_text().splitlines() if UUID in line], [],
                         "disabled, none of its code runs (nor fails)")

        session.set_extension_enabled(UUID, True)
        self.assertTrue(wait_for(lambda: session.has_name(SERVICE_NAME)))
        protocol, serial, types = self.app("hello")["reply"]
        self.assertEqual(protocol, 1)
        self.assertIn("text/plain", types, "enabled, it knows what is on the clipboard")
        copy("enabled again")
        changed = self.app.changed()
        self.assertEqual(changed[0::2], [serial + 1, "copy"])
        self.assertEqual(self.app.read(serial + 1, "text/plain"), b"enabled again")

    def test_6_the_reader_sets_the_pace(self):
        # Far more than a pipe holds, read after a pause of 6 s: a transfer takes as long as its reader does.
        data = bytes(range(256)) * (80 << 10)  # 20 MiB
        copy("--type", "application/x-large", data=data)
        serial, types, _, _ = self.app.changed()
        self.assertIn("application/x-large", types)
        answer = self.app("read", serial=serial, mime="application/x-large", pause=6)
        self.assertEqual((answer.get("error"), answer["ended"]), (None, True))
        self.assertTrue(base64.b64decode(answer["reply"]) == data, "the bytes are not the ones copied")

        # An X11 program that never answers, and a reader that gives up: the transfer ends with it.
        copy_with_x11([("text/plain", "answered")], stalled=["image/png"])
        serial, types, _, _ = self.app.changed()
        self.assertIn("image/png", types)
        answer = self.app("read", serial=serial, mime="image/png", close_after=1)
        self.assertEqual((answer.get("error"), answer["ended"], answer["data"]), (UNFINISHED, False, ""))
        self.assertLess(answer["replied_after"], 5, "Unfinished came long after the reader closed its end")
        self.assertEqual(self.app.read(serial, "text/plain"), b"answered", "the owner still answers the rest")


if __name__ == "__main__":
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        sys.exit(__doc__)
    EXTENSION = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
