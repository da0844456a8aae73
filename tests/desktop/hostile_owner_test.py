#!/usr/bin/python3
"""Clipboard owners that misbehave, against the running app, under Xvfb with trayer.

Usage: hostile_owner_test.py PATH_TO_BRINDLEMUX

Each owner is misbehaving_owner.py in one of its modes. Whatever the owner
does, the app stays up, is free again within a bound the transfer pace sets,
records only what it was actually given, prints nothing, and records the next
ordinary copy as usual. Runs with Debian's python3, which has python3-xlib.
"""
import json
import os
import resource
import select
import signal
import subprocess
import sys
import time

from Xlib import X, display
from Xlib.protocol import event

import app_harness
from app_harness import HISTORY, AppTestCase, read_file
from processes import flooded, said, stop, wait_for

MISBEHAVING_OWNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "misbehaving_owner.py")

# The app waits at most 2 s (the transfer pace's patience) for each answer or
# piece, asks once more after the first request left unanswered, and gives a
# change up at its second, so an owner silent to its list or to a type, or one
# that trickles, holds it 4 s; the others answer at once or die. 1.5 s more for
# a shared, loaded machine.
PATIENCE = 2.0
HOLD_BOUND = 2 * PATIENCE + 1.5
# Once free, the app reads an xclip copy in a few round trips, each answered at
# once: waiting for a whole patience would mean a read went unanswered.
NEXT_COPY_BOUND = PATIENCE
# An endless copy is given up as soon as it passes the ceiling set for the
# test, and the app then answers at once; the bound the task sets is 2 s.
CEILING_MIB = 32
GIVEN_UP_BOUND = 2.0
# While a copy is read, the app's event loop runs: a loaded machine may still
# take a moment to answer, nothing like the read's length.
ANSWER_BOUND = 1.0


class MainLoopProbe:
    """Asks whether the app's event loop runs: Qt answers _NET_WM_PING, sent to
    any of its windows, from that loop, echoing it to the root window for the
    clients that watch the root's structure."""

    def __init__(self):
        self.connection = display.Display(app_harness.DISPLAY)
        self.root = self.connection.screen().root
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        self.protocols = self.connection.intern_atom("WM_PROTOCOLS")
        self.ping = self.connection.intern_atom("_NET_WM_PING")
        self.token = 0

    def close(self):
        self.connection.close()

    def answered(self, window, timeout):
        self.token += 1
        target = self.connection.create_resource_object("window", window)
        target.send_event(event.ClientMessage(window=target, client_type=self.protocols,
                                              data=(32, [self.ping, self.token, window, 0, 0])))
        self.connection.flush()
        deadline = time.monotonic() + timeout
        while True:
            while self.connection.pending_events():
                e = self.connection.next_event()
                if e.type == X.ClientMessage and e.client_type == self.protocols and \
                        list(e.data[1][:2]) == [self.ping, self.token]:
                    return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            select.select([self.connection.fileno()], [], [], left)


class HostileOwnerTest(AppTestCase):
    def setUp(self):
        super().setUp()
        self.probe = MainLoopProbe()

    def tearDown(self):
        self.probe.close()
        super().tearDown()

    def history(self, app):
        try:
            return json.loads(read_file(os.path.join(app.data, HISTORY)))
        except (OSError, ValueError):  # not saved yet
            return []

    def copy_without_asking(self, text):
        """Copies with xclip. Copier.copy would check the copy with xclip -o, which can ask the hostile owner
        before xclip takes over, and wait for it without end."""
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], env=app_harness.x_env(),
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        self.copier.processes.append(owner)

    def test_hostile_owners_hold_the_app_up_briefly_and_give_only_what_they_sent(self):
        text = "offered by a hostile owner"
        files = [os.path.join(self.home, name) for name in ("report.txt", "plan b.txt")]
        for path in files:
            with open(path, "w") as f:
                f.write(path)
        requests_for_data = lambda said: [line for line in said if line.startswith("request ") and
                                          line not in ("request TARGETS", "request TIMESTAMP")]
        # mode, what it copies, the entries (kind, value) the copy should leave, a check of what the owner printed
        cases = (
            # Its list is asked for twice (an owner busy just after its copy gets a second chance), then nothing.
            ("silent", text, [], lambda said: self.assertIn(said, (["request TARGETS"], ["request TARGETS"] * 2))),
            # Its pieces come too slowly: the text is asked for once more, then the change is given up.
            ("trickle", text, [],
             lambda said: self.assertEqual(requests_for_data(said), ["request UTF8_STRING"] * 2)),
            # The text was read in pieces until the owner died, with 512 KiB of 4 MiB sent: no part is an entry.
            ("dies", text, [],
             lambda said: self.assertEqual(said[-2:], ["request UTF8_STRING", "died after 8 pieces"])),
            # Its answer claims a type it never offered: not the text asked for, nor anything else.
            ("mistyped", text, [], lambda said: self.assertEqual(said.count("request UTF8_STRING"), 1)),
            # Zero bytes of text from a live owner are an empty text, which is recorded like any other.
            ("empty", text, [("text", "")], lambda said: self.assertEqual(said.count("request UTF8_STRING"), 1)),
            # A type list without end is given up as a silent owner is, past what any list needs: no
            # ceiling passed, nothing said.
            ("endless-list", text, [], lambda said: self.assertIn([line for line in said if line.startswith("request ")],
                                                                 (["request TARGETS"], ["request TARGETS"] * 2))),
            # Capture needs the list and the text; none of the owner's own 497 types is read.
            ("many", text, [("text", text)], lambda said: self.assertEqual(
                [line for line in said if line.startswith("request application/x-many-")], [])),
            # A file manager busy just after its copy: the files, asked for a second time, not their names.
            ("slow-files", "\n".join(files), [("file", files)],
             lambda said: self.assertEqual(requests_for_data(said), ["request text/uri-list"] * 2)),
            # Two requests for the files left unanswered give the copy up: the text is not asked for.
            ("mute-files", "\n".join(files), [],
             lambda said: self.assertEqual(requests_for_data(said), ["request text/uri-list"] * 2)),
        )
        app = self.launch_and_wait()
        window = int(app.tray_window())
        self.copier.copy("before")
        self.assertTrue(wait_for(lambda: [entry["content"]["value"] for entry in self.history(app)] == ["before"]))
        for mode, copied_text, expected, check_owner_said in cases:
            with self.subTest(owner=mode):
                known = {entry["id"] for entry in self.history(app)}
                count = app.setting("LastChangeCount")
                owner = subprocess.Popen(["/usr/bin/python3", MISBEHAVING_OWNER, mode, copied_text],
                                         env=app_harness.x_env(), stdout=subprocess.PIPE, text=True)
                self.copier.processes.append(owner)
                self.assertEqual(owner.stdout.readline().strip(), "ready")
                started = time.monotonic()
                # The count is stored once the capture is over.
                self.assertTrue(wait_for(lambda: app.setting("LastChangeCount") != count, timeout=HOLD_BOUND),
                                "the change was not checked")
                self.assertTrue(self.probe.answered(window, HOLD_BOUND), "the app does not answer")
                held = time.monotonic() - started
                self.assertLessEqual(held, HOLD_BOUND)
                self.assertIsNone(app.process.poll(), "the app is gone")
                added = [entry for entry in self.history(app) if entry["id"] not in known]
                self.assertEqual([(entry["type"], entry["content"]["value"]) for entry in added], expected)

                copied = time.monotonic()
                self.copy_without_asking(f"after the {mode} owner")
                self.assertTrue(wait_for(lambda: self.history(app)[0]["content"]["value"] == f"after the {mode} owner",
                                         timeout=NEXT_COPY_BOUND), "the next copy was not recorded in time")
                print(f"{mode}: held {held:.2f} s, next copy in {time.monotonic() - copied:.2f} s, "
                      f"added {[str(entry['content']['value'])[:40] for entry in added]}", file=sys.stderr)

                stop(owner)
                check_owner_said([line.strip() for line in owner.stdout])
                owner.stdout.close()
        self.assertEqual(app.output(), "")
        self.assertEqual(app.stop(), 0)
        self.assertEqual(app.errors(), "")

    def test_the_app_answers_while_a_slow_copy_is_read_and_records_it_whole(self):
        app = self.launch_and_wait()
        window = int(app.tray_window())
        count = app.setting("LastChangeCount")
        owner = subprocess.Popen(["/usr/bin/python3", MISBEHAVING_OWNER, "paced", "sent at a walking pace "],
                                 env=app_harness.x_env(), stdout=subprocess.PIPE, text=True)
        self.copier.processes.append(owner)
        self.assertEqual(owner.stdout.readline().strip(), "ready")
        # The transfer takes some 16 s; read on the main thread, no ping would be answered until it ends.
        for _ in range(4):
            time.sleep(1)
            self.assertTrue(self.probe.answered(window, ANSWER_BOUND), "the app does not answer during the read")
            self.assertEqual(app.setting("LastChangeCount"), count, "the change was counted before it was read")
        self.assertTrue(wait_for(lambda: self.history(app) and self.history(app)[0]["type"] == "text", timeout=60))
        recorded = self.history(app)[0]["content"]["value"]
        self.assertEqual(len(recorded.encode()), 16 * 1024 * 1024)
        self.assertTrue(recorded.startswith("sent at a walking pace sent at"))
        stop(owner)
        self.assertEqual([line.strip() for line in owner.stdout].count("request UTF8_STRING"), 1)
        owner.stdout.close()
        self.assertEqual(app.output(), "")
        self.assertEqual(app.stop(), 0)

    def test_a_copy_in_flight_at_a_kill_is_recorded_at_the_next_launch_and_one_that_crashed_it_is_skipped(self):
        crashed = "Clipboard copy not recorded: recording it made Brindlemux crash the last time.\n"
        note = os.path.join(self.home, ".local", "share", "Brindlemux", "CrashedCapture")
        app = self.launch_and_wait()
        for sig, recorded, output in ((signal.SIGKILL, True, ""), (signal.SIGSEGV, False, crashed)):
            with self.subTest(signal=sig.name):
                files = [os.path.join(self.home, f"copied before {sig.name}.txt")]
                with open(files[0], "w") as f:
                    f.write("a file")
                # A file manager that answers its files 2.5 s late the first time: the app is still recording
                # the copy when the signal comes, and at once the next time.
                owner = subprocess.Popen(["/usr/bin/python3", MISBEHAVING_OWNER, "slow-files", "\n".join(files)],
                                         env=app_harness.x_env(), stdout=subprocess.PIPE, text=True)
                self.copier.processes.append(owner)
                self.assertEqual(owner.stdout.readline().strip(), "ready")
                self.assertTrue(said(owner, "request text/uri-list", HOLD_BOUND), "the files were never asked for")
                resource.prlimit(app.process.pid, resource.RLIMIT_CORE, (0, 0))  # no core file left about
                app.process.send_signal(sig)
                self.assertEqual(app.process.wait(timeout=10), -sig)
                self.assertEqual(os.path.exists(note), sig == signal.SIGSEGV)
                app.stop()
                before = [entry["content"]["value"] for entry in self.history(app)]

                app = self.launch_and_wait()
                self.assertTrue(said(owner, "request text/uri-list", HOLD_BOUND) == recorded)
                expected = ([files] if recorded else []) + before
                self.assertTrue(wait_for(lambda: [entry["content"]["value"] for entry in self.history(app)]
                                         == expected), f"{self.history(app)} is not {expected}")
                self.assertEqual(app.output(), output)
                self.assertFalse(os.path.exists(note))
                stop(owner)
                owner.stdout.close()
        self.assertEqual(app.stop(), 0)

    def test_an_endless_copy_is_given_up_at_the_ceiling_said_in_one_line_and_its_memory_let_go(self):
        os.makedirs(os.path.dirname(app_harness.App(self.home).settings), exist_ok=True)
        with open(app_harness.App(self.home).settings, "w") as f:
            f.write(f"[General]\nMaximumCopySize={CEILING_MIB}\n")
        app = self.launch_and_wait()
        window = int(app.tray_window())
        self.copier.copy("before")
        self.assertTrue(wait_for(lambda: [entry["content"]["value"] for entry in self.history(app)] == ["before"]))
        resident = resident_kib(app.process.pid)
        count = app.setting("LastChangeCount")

        owner = subprocess.Popen(["/usr/bin/python3", MISBEHAVING_OWNER, "flood", "an endless copy "],
                                 env=app_harness.x_env(), stdout=subprocess.PIPE, text=True)
        self.copier.processes.append(owner)
        self.assertEqual(owner.stdout.readline().strip(), "ready")
        passed = flooded(owner, CEILING_MIB, timeout=60)
        self.assertTrue(passed, "the app never took the ceiling's worth")
        self.assertTrue(wait_for(lambda: app.setting("LastChangeCount") != count, timeout=GIVEN_UP_BOUND),
                        "the copy was not given up")
        self.assertTrue(self.probe.answered(window, GIVEN_UP_BOUND), "the app does not answer")
        self.assertLessEqual(time.monotonic() - passed, GIVEN_UP_BOUND)
        self.assertEqual(app.output(), f"Clipboard copy larger than {CEILING_MIB} MB not recorded\n", app.errors())
        self.assertEqual([entry["content"]["value"] for entry in self.history(app)], ["before"])
        # What it read of the copy is let go: the app is about as large as before it.
        self.assertLess(resident_kib(app.process.pid) - resident, CEILING_MIB * 1024 // 2)

        self.copy_without_asking("after the endless copy")
        self.assertTrue(wait_for(lambda: self.history(app)[0]["content"]["value"] == "after the endless copy",
                                 timeout=NEXT_COPY_BOUND), "the next copy was not recorded in time")
        self.assertEqual(app.output(), f"Clipboard copy larger than {CEILING_MIB} MB not recorded\n")
        self.assertEqual(app.stop(), 0)


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    app_harness.APP = os.path.realpath(sys.argv[1])
    del sys.argv[1]  # the rest may name tests to run
    app_harness.run_module_tests()
