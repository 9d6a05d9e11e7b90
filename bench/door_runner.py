"""Runs the door for the benchmarks: a caller on a pseudo-terminal named
with DEVICE= and read directly (no terminal emulator, so that the figures are
the door's and not the reader's), and the sysop's console on a second
pseudo-terminal that a thread drains.
"""

import fcntl
import os
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import threading
import time

RECORD_SIZE = 198
DOOR_SYS_LINES = ["COM1:", "38400", "8", "1", "N", "Y", "N", "N", "N", "JOHN SMITH", "Cedar Hollow, KS",
                  "316-555-0142", "316-555-0199", "SECRET42", "30", "17", "12/20/26", "2700", "45", "GR",
                  "25", "N", "1,2,3", "1", "12/31/99", "42", "Z", "3", "12", "2048", "9999"]
CONFIG_LINES = ["DOOR.SYS", "Lamplight Harbor BBS", "Sam", "Sysop", "BBSLIST.TXT", "BBSLIST.ANS",
                "Boards our callers know", "Updated after every change", "0"]
TITLE_KEY_PROMPT = b"ANY KEY"
MENU_PROMPT = b"Which one?"


def binary_path():
    path = os.environ.get("HARROWFILE", "")
    if not path or not os.access(path, os.X_OK):
        raise SystemExit("set HARROWFILE to the harrowfile binary")
    return path


def set_window_size(descriptor, rows=25, columns=80):
    fcntl.ioctl(descriptor, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def catalog_record(number):
    """One in-use catalog entry with short, distinct fields."""
    def field(text, width):
        return text.encode("ascii").ljust(width)[:width]
    return b"".join([
        field("Board %05d" % number, 25), field("555-%04d" % (number % 10000), 15),
        field("Sysop %d" % number, 15), field("60m", 5), field("", 15), struct.pack("<h", 1),
        field("24 Hour", 10), field("2400", 6), field("PCB", 5), field("Cedar Hollow, KS", 30),
        field("", 50), field("JOHN SMITH", 20)])


def make_workdir(entries=0):
    directory = tempfile.mkdtemp(prefix="harrow-bench-")
    with open(os.path.join(directory, "DOOR.CFG"), "wb") as config:
        config.write("".join(line + "\r\n" for line in CONFIG_LINES).encode("cp437"))
    with open(os.path.join(directory, "DOOR.SYS"), "wb") as drop:
        drop.write("".join(line + "\r\n" for line in DOOR_SYS_LINES).encode("cp437"))
    if entries:
        with open(os.path.join(directory, "Harrow.DAT"), "wb") as catalog:
            catalog.write(b"".join(catalog_record(n) for n in range(1, entries + 1)))
    return directory


def _take_controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class DoorProcess:
    def __init__(self, workdir):
        self.workdir = workdir
        self.caller, caller_slave = os.openpty()
        set_window_size(caller_slave)
        self.caller_path = os.ttyname(caller_slave)
        self._caller_slave = caller_slave
        self.local, local_slave = os.openpty()
        set_window_size(local_slave)
        environment = dict(os.environ, TERM="xterm", ESCDELAY="25")
        self.process = subprocess.Popen(
            [binary_path(), "DOOR.CFG", "DOORSYS", "DEVICE=" + self.caller_path], cwd=workdir,
            env=environment, stdin=local_slave, stdout=local_slave, stderr=local_slave,
            start_new_session=True, preexec_fn=_take_controlling_terminal)
        os.close(local_slave)
        self.received = bytearray()
        self._stop = False
        self._drain = threading.Thread(target=self._drain_local, daemon=True)
        self._drain.start()

    def _drain_local(self):
        while not self._stop:
            ready, _, _ = select.select([self.local], [], [], 0.2)
            if ready:
                try:
                    if not os.read(self.local, 65536):
                        return
                except OSError:
                    return

    def send(self, data):
        os.write(self.caller, data)

    def read_until(self, marker, timeout=30.0, start=0):
        """Reads the caller's side until marker appears after position start;
        returns the position just past it."""
        deadline = time.monotonic() + timeout
        searched = start
        while True:
            found = self.received.find(marker, searched)
            if found >= 0:
                return found + len(marker)
            # Only the new bytes (and a marker's length before them) are
            # searched again, so a long stream costs the reader no more than
            # reading it does.
            searched = max(start, len(self.received) - len(marker) + 1)
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no %r from the door" % marker)
            ready, _, _ = select.select([self.caller], [], [], left)
            if ready:
                self.received += os.read(self.caller, 65536)

    def reach_menu(self):
        self.read_until(TITLE_KEY_PROMPT)
        self.send(b"x")
        return self.read_until(MENU_PROMPT)

    def thread_seconds(self):
        """Processor time of each live thread of the door, in nanosecond
        resolution from the scheduler's statistics."""
        seconds = {}
        task_directory = "/proc/%d/task" % self.process.pid
        for task in os.listdir(task_directory):
            try:
                with open(os.path.join(task_directory, task, "schedstat")) as schedstat:
                    seconds[task] = int(schedstat.read().split()[0]) / 1e9
            except FileNotFoundError:
                pass
        return seconds

    def cpu_seconds(self):
        return sum(self.thread_seconds().values())

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._stop = True
        self._drain.join(timeout=2)
        for descriptor in (self.caller, self._caller_slave, self.local):
            try:
                os.close(descriptor)
            except OSError:
                pass
        shutil.rmtree(self.workdir, ignore_errors=True)


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2


def cpu_used(before, after):
    """Processor time used between two thread_seconds readings: a thread that
    ended in between counts what was seen of it, never less than nothing, so
    that a start-up thread ending does not take its earlier time off."""
    return sum(after.get(task, used) - used for task, used in before.items()) + sum(
        used for task, used in after.items() if task not in before)
