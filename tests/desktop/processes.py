"""Small helpers every desktop test shares: waiting, stopping by PID, reading the settings file."""
import configparser
import os
import select
import signal
import subprocess
import time


def wait_for(predicate, timeout=10.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    return predicate()


def stop(process, sig=signal.SIGTERM, timeout=5.0):
    if process.poll() is None:
        process.send_signal(sig)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return None


def stop_children(timeout=5.0):
    """Stops, by PID, every child of this process still there: ones it adopted, and any a test forgot."""
    children = [int(entry) for entry in os.listdir("/proc") if entry.isdigit() and parent_of(int(entry)) == os.getpid()]
    for pid in children:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            continue
        if not wait_for(lambda: reaped(pid), timeout):
            os.kill(pid, signal.SIGKILL)
            wait_for(lambda: reaped(pid))


def reaped(pid):
    """Reaps the child `pid` if it has ended."""
    try:
        return os.waitpid(pid, os.WNOHANG)[0] == pid
    except ChildProcessError:  # reaped already
        return True


def start_clipboard_owner(program, offers, folder, name, env, stderr):
    """The test program that owns the clipboard with (MIME type, bytes) offers at once, once it says it is ready.
    Each offer's bytes go to a file in `folder` named after `name`."""
    args = [program]
    for index, (mime, data) in enumerate(offers):
        path = os.path.join(folder, f"{name}-{index}")
        with open(path, "wb") as f:
            f.write(data)
        args += ["--type", mime, "--file", path]
    owner = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=stderr, text=True)
    ready = owner.stdout.readline().strip()
    return owner, ready == "ready"


def read_setting(settings_file, key):
    """A value of the app's settings file, or None (also while it is being rewritten)."""
    parser = configparser.ConfigParser()
    try:
        parser.read(settings_file)
    except configparser.Error:
        return None
    return parser.get("General", key, fallback=None)


def first_said(owner, matches, timeout):
    """The first line the owner prints within `timeout` seconds that `matches` (a predicate), stripped; else None."""
    deadline = time.monotonic() + timeout
    while select.select([owner.stdout], [], [], max(0, deadline - time.monotonic()))[0]:
        printed = owner.stdout.readline()
        if not printed:
            return None
        if matches(printed.strip()):
            return printed.strip()
    return None


def said(owner, line, timeout):
    """Whether the owner prints `line` within `timeout` seconds (what it prints before is passed over)."""
    return first_said(owner, lambda printed: printed == line, timeout) is not None


def flooded(owner, mebibytes, timeout):
    """When (time.monotonic()) misbehaving_owner.py's flood had sent `mebibytes`; None if not within `timeout`."""
    printed = first_said(owner, lambda printed: printed.startswith(f"flooded {mebibytes} MiB at "), timeout)
    return float(printed.split()[-1]) if printed else None
