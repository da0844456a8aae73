#!/usr/bin/env python3
"""The test compositor itself: one clipboard through both data-control protocols.

Usage: TEST_COMPOSITOR=PATH with_test_compositor.sh test_compositor_check.py PATH_TO_ext_clipboard

wl-copy and wl-paste speak wlroots' protocol; ext_clipboard speaks only the
standard one, and runs under a name starting "brindlemux", so the compositor
shows it the standard protocol alone, as it shows Brindlemux.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from processes import stop, wait_for  # noqa: E402

EXT_CLIPBOARD = None
WLR_MANAGER = "zwlr_data_control_manager_v1"
EXT_MANAGER = "ext_data_control_manager_v1"
TEXT = "text/plain;charset=utf-8"
# Not ASCII, with a line break inside.
BYTES = "Grüße\nzweite Zeile"


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=10)


def start(*args):
    """A process whose output lines are read with read_line."""
    return subprocess.Popen(args, stdout=subprocess.PIPE, bufsize=0)


def read_line(process, timeout=10.0):
    """The process's next output line, or what came of it by the timeout."""
    line = b""
    while not line.endswith(b"\n") and select.select([process.stdout], [], [], timeout)[0]:
        byte = process.stdout.read(1)
        if not byte:
            break
        line += byte
    return line.decode()


class TestCompositorTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="bm-compositor-check.")
        self.ext = os.path.join(self.folder, "brindlemux-ext-clipboard")
        os.symlink(EXT_CLIPBOARD, self.ext)
        self.copiers = []
        run("wl-copy", "--clear")

    def tearDown(self):
        for copier in self.copiers:
            stop(copier)
            copier.stdout.close()
        shutil.rmtree(self.folder)

    def copy(self, kind, data, mime=TEXT):
        """A process that holds the selection until it is replaced or stopped."""
        if kind == "wlr":
            copier = start("wl-copy", "--foreground", "--type", mime, data)
            self.copiers.append(copier)
            self.assertTrue(wait_for(lambda: self.paste("ext", mime) == data), "wl-copy's selection never came")
            return copier
        copier = start(self.ext, "copy", mime, data)
        self.copiers.append(copier)
        self.assertEqual(read_line(copier), "ready\n")
        return copier

    def paste(self, kind, mime=TEXT):
        """The selection's bytes of `mime`, or None when there is no selection."""
        if kind == "wlr":
            done = run("wl-paste", "--no-newline", "--type", mime)
        else:
            done = run(self.ext, "paste", mime)
        return done.stdout if done.returncode == 0 else None

    def types(self, kind):
        done = run("wl-paste", "--list-types") if kind == "wlr" else run(self.ext, "types")
        return done.stdout.splitlines() if done.returncode == 0 else None

    def test_a_copy_through_either_protocol_is_read_through_both(self):
        mime = "application/x-brindlemux-test"
        for copier in ("wlr", "ext"):
            for reader in ("wlr", "ext"):
                with self.subTest(copier=copier, reader=reader):
                    holder = self.copy(copier, f"{BYTES} {copier}", mime)
                    self.assertEqual(self.paste(reader, mime), f"{BYTES} {copier}")
                    self.assertEqual(self.types(reader), [mime])
                    stop(holder)

    def test_a_replaced_standard_source_is_cancelled(self):
        holder = self.copy("ext", "first")
        self.copy("wlr", "second")
        self.assertEqual(read_line(holder), "cancelled\n")
        self.assertEqual(holder.wait(5), 0)
        self.assertEqual(self.paste("ext"), "second")

    def test_the_selection_ends_with_its_standard_client(self):
        holder = self.copy("ext", "held")
        self.assertEqual(self.paste("wlr"), "held")
        holder.send_signal(signal.SIGKILL)
        holder.wait(5)
        self.assertTrue(wait_for(lambda: self.types("wlr") is None), "the selection outlived its source")
        self.assertIsNone(self.paste("ext"))

    def test_the_primary_selection_is_kept_apart_through_both_protocols(self):
        self.copy("wlr", "clipboard")
        for copier, reader in (("wlr", "ext"), ("ext", "wlr")):
            with self.subTest(copier=copier, reader=reader):
                text = f"primary from {copier}"
                if copier == "wlr":
                    self.copiers.append(start("wl-copy", "--foreground", "--primary", "--type", TEXT, text))
                    self.assertTrue(wait_for(lambda: run(self.ext, "--primary", "paste", TEXT).stdout == text),
                                    "wl-copy's primary selection never came")
                else:
                    holder = start(self.ext, "--primary", "copy", TEXT, text)
                    self.copiers.append(holder)
                    self.assertEqual(read_line(holder), "ready\n")
                    self.assertEqual(run("wl-paste", "--primary", "--no-newline", "--type", TEXT).stdout, text)
                self.assertEqual(self.paste("ext"), "clipboard")
                self.assertEqual(self.paste("wlr"), "clipboard")

    def test_a_watching_device_sees_every_selection_and_its_end(self):
        watcher = start(self.ext, "watch", TEXT, "4")
        self.copiers.append(watcher)
        self.assertEqual(read_line(watcher), "none\n")
        self.copy("wlr", "one")
        self.assertEqual(read_line(watcher), "one\n")
        self.copy("ext", "two")
        self.assertEqual(read_line(watcher), "two\n")
        run("wl-copy", "--clear")
        self.assertEqual(read_line(watcher), "none\n")
        self.assertEqual(watcher.wait(5), 0)

    def test_wlroots_protocol_is_hidden_from_brindlemux_names_only(self):
        renamed = os.path.join(self.folder, "brindlemux-info")
        shutil.copy("/usr/bin/wayland-info", renamed)
        for program, managers in (("wayland-info", {WLR_MANAGER, EXT_MANAGER}), (renamed, {EXT_MANAGER})):
            with self.subTest(program=os.path.basename(program)):
                listed = run(program).stdout
                self.assertEqual({name for name in (WLR_MANAGER, EXT_MANAGER) if f"'{name}'" in listed}, managers)

    def test_x_clients_run_on_its_xwayland(self):
        done = run("xdpyinfo")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("dimensions:    1280x800 pixels", done.stdout)


if __name__ == "__main__":
    EXT_CLIPBOARD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
