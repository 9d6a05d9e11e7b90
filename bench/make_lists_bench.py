"""Time of "M" (make the text lists) on a large catalog, and the door's peak
memory at two catalog sizes.

For each size a scratch directory gets the bundled configuration and a
Harrow.DAT of that many 198-byte entries (every tenth one deleted, every
thousandth one named for the host board, so both the skip and the red line
are exercised). The door runs in LOCAL mode with the sysop's console on a
pseudo-terminal that is read directly; the script logs on, passes the title
screen and presses "M" several times at the main menu.

Each "M" is timed from the key's sending in three ways:
- lists renamed: the directory's modification time, which the kernel sets
  at the last rename of a finished list over the old one (file times come
  from the kernel's coarse clock, so this figure can read a few
  milliseconds low);
- last list write: the modification time of the colour list, written last;
- prompt back: the echo of a probe key typed right after "M" and Enter.
  The door takes it from the type-ahead only once the menu's prompt asks
  again, so its echo marks the prompt's return; a backspace then clears it.
  (The redraw itself cannot mark it: the menu looks as it did before "M",
  and the screen library sends nothing for an unchanged screen.) This is
  what the sysop waits for and is held against the target (under 1 second).
The peak memory is the door's VmHWM from /proc/<pid>/status, read at the
menu before the first "M" and again just before "R". The target is that it
does not grow with the catalog: the peak at 100,000 entries may exceed the
one at 10,000 by no more than 1 MiB, about 11 bytes for each entry more,
far below the 79-byte line that holding the list would take per entry.

Usage: python3 bench/make_lists_bench.py [path-of-harrowfile]   (or set HARROWFILE)
Exits 0 when both targets are met, 1 when one is missed.
"""

import fcntl
import os
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import time

from door_runner import (CONFIG_LINES, RECORD_SIZE, binary_path, catalog_record, median,
                         set_window_size)

SIZES = (10000, 100000)
RUNS = 5
TARGET_SECONDS = 1.0
GROWTH_ALLOWANCE_KB = 1024
DELETED_EVERY = 10
HOST_EVERY = 1000
HOST_BOARD = CONFIG_LINES[1]
LIST_NAMES = (CONFIG_LINES[4], CONFIG_LINES[5])  # plain list first: the colour list is renamed last
# Around the entries the plain list holds both headers, a blank line, the
# column header and a rule, and after them a rule and the footer.
PLAIN_FRAME_LINES = 7
RED_PREFIX = b"\x1b[1;31;40m"
ENTERED_BY = "JOHN SMITH"
NAME_WIDTH = 25
NODE_COUNT_OFFSET = 75
ENTERED_BY_WIDTH = 20
# A key no escape sequence of the console holds, taken by the menu's prompt.
PROBE_KEY = b"%"
BACKSPACE = b"\x7f"
QUIET_SECONDS = 0.3
POLL_SECONDS = 0.001
STEP_TIMEOUT = 60.0


def deleted_record():
    """A deleted slot: the caller's fields blanked, no nodes, the name of
    who entered it kept."""
    blanks_after_nodes = RECORD_SIZE - NODE_COUNT_OFFSET - 2 - ENTERED_BY_WIDTH
    return (b" " * NODE_COUNT_OFFSET + struct.pack("<h", 0) + b" " * blanks_after_nodes +
            ENTERED_BY.encode("ascii").ljust(ENTERED_BY_WIDTH))


def bench_record(number):
    if number % DELETED_EVERY == 0:
        return deleted_record()
    record = catalog_record(number)
    if number % HOST_EVERY == 1:
        record = HOST_BOARD.encode("ascii").ljust(NAME_WIDTH) + record[NAME_WIDTH:]
    return record


def listed_entries(size):
    return size - size // DELETED_EVERY


def host_entries(size):
    return len(range(1, size + 1, HOST_EVERY))


def make_workdir(size):
    directory = tempfile.mkdtemp(prefix="harrow-bench-")
    with open(os.path.join(directory, "DOOR.CFG"), "wb") as config:
        config.write("".join(line + "\r\n" for line in CONFIG_LINES).encode("cp437"))
    with open(os.path.join(directory, "Harrow.DAT"), "wb") as catalog:
        catalog.write(b"".join(bench_record(n) for n in range(1, size + 1)))
    return directory


def _take_controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def inode_of(path):
    try:
        return os.stat(path).st_ino
    except FileNotFoundError:
        return None


class LocalDoor:
    """The door in LOCAL mode; its console is a pseudo-terminal master read
    directly, with the time of the last byte kept."""

    def __init__(self, binary, workdir):
        self.workdir = workdir
        self.console, slave = os.openpty()
        set_window_size(slave)
        environment = dict(os.environ, TERM="xterm", ESCDELAY="25")
        self.process = subprocess.Popen(
            [binary, "DOOR.CFG", "LOCAL"], cwd=workdir, env=environment, stdin=slave, stdout=slave,
            stderr=slave, start_new_session=True, preexec_fn=_take_controlling_terminal)
        os.close(slave)
        self.received = bytearray()
        self.last_output = 0.0

    def send(self, keys):
        os.write(self.console, keys)

    def read_some(self, timeout):
        """Reads what the console has within timeout; False if nothing came."""
        ready, _, _ = select.select([self.console], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.console, 65536)
        except OSError:
            data = b""
        if not data:
            raise RuntimeError("the door closed its console")
        self.received += data
        self.last_output = time.perf_counter()
        return True

    def read_until(self, marker):
        start = len(self.received)
        deadline = time.monotonic() + STEP_TIMEOUT
        while marker not in self.received[start:]:
            if time.monotonic() > deadline:
                raise TimeoutError("the door never showed %r" % marker)
            self.read_some(POLL_SECONDS * 100)

    def wait_quiet(self):
        while self.read_some(QUIET_SECONDS):
            pass

    def peak_kb(self):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise RuntimeError("no VmHWM for the door")

    def reach_menu(self):
        self.read_until(b"full complete name")
        self.send(b"JOHN DOE\r")
        self.read_until(b"ANSI graphics")
        self.send(b"Y\r")
        self.read_until(b"ANY KEY")
        self.send(b"x")
        self.read_until(b"Which one?")
        self.wait_quiet()

    def leave(self):
        self.send(b"R\r")
        if self.process.wait(timeout=STEP_TIMEOUT) != 0:
            raise RuntimeError("the door ended with code %d" % self.process.returncode)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.console)


def make_lists_once(door):
    """Presses "M" and returns (lists renamed, last list write, prompt back)
    in seconds after the key was sent."""
    lists = [os.path.join(door.workdir, name) for name in LIST_NAMES]
    before = [inode_of(path) for path in lists]
    mark = len(door.received)
    sent_wall = time.time_ns()
    sent = time.perf_counter()
    door.send(b"M\r" + PROBE_KEY)
    deadline = sent + STEP_TIMEOUT
    renamed = False
    prompt_back = None
    while not renamed or prompt_back is None:
        if time.perf_counter() > deadline:
            raise TimeoutError("M did not finish: lists renamed %s, prompt back %s"
                               % (renamed, prompt_back is not None))
        if door.process.poll() is not None:
            raise RuntimeError("the door ended during M")
        door.read_some(POLL_SECONDS)
        if prompt_back is None and PROBE_KEY in door.received[mark:]:
            prompt_back = door.last_output - sent
        renamed = renamed or all(inode_of(path) != old for path, old in zip(lists, before))
    door.send(BACKSPACE)
    door.wait_quiet()
    renamed_at = (os.stat(door.workdir).st_mtime_ns - sent_wall) / 1e9
    written_at = (os.stat(lists[-1]).st_mtime_ns - sent_wall) / 1e9
    return renamed_at, written_at, prompt_back


def check_lists(workdir, size):
    """The lists must hold every entry in use, so the time is that of a
    complete job."""
    with open(os.path.join(workdir, LIST_NAMES[0]), "rb") as plain:
        plain_lines = plain.read().count(b"\r\n")
    with open(os.path.join(workdir, LIST_NAMES[1]), "rb") as colour:
        red_lines = colour.read().count(RED_PREFIX)
    if plain_lines != listed_entries(size) + PLAIN_FRAME_LINES or red_lines != host_entries(size):
        raise RuntimeError("lists of %d entries hold %d plain lines and %d red lines"
                           % (size, plain_lines, red_lines))


def measure(binary, size):
    workdir = make_workdir(size)
    try:
        door = LocalDoor(binary, workdir)
    except OSError:
        shutil.rmtree(workdir, ignore_errors=True)
        raise
    try:
        door.reach_menu()
        peak_at_menu = door.peak_kb()
        timings = [make_lists_once(door) for _ in range(RUNS)]
        peak_after = door.peak_kb()
        check_lists(door.workdir, size)
        door.leave()
    finally:
        door.close()
        shutil.rmtree(workdir, ignore_errors=True)
    return timings, peak_at_menu, peak_after


def verdict(met):
    return "met" if met else "MISSED"


def report_times(results):
    """Prints the times of every size; True when the largest meets the target."""
    print('"M" (make the text lists), LOCAL mode, median of %d runs after the key is sent:' % RUNS)
    for size in SIZES:
        renamed, written, prompt = (list(column) for column in zip(*results[size][0]))
        print("  %6d entries (%d listed): prompt back %.3f s (slowest %.3f), lists renamed %.3f s, "
              "last list write %.3f s" % (size, listed_entries(size), median(prompt), max(prompt),
                                          median(renamed), median(written)))
    largest = max(SIZES)
    met = median([prompt for _, _, prompt in results[largest][0]]) < TARGET_SECONDS
    print("  target: prompt back under %.0f s at %d entries: %s"
          % (TARGET_SECONDS, largest, verdict(met)))
    return met


def report_memory(results):
    """Prints the peaks of every size; True when the peak after "M" does not
    grow from the smallest catalog to the largest beyond the allowance."""
    print("peak memory of the door (VmHWM):")
    for size in SIZES:
        _, at_menu, after = results[size]
        print("  %6d entries: %d kB at the menu, %d kB just before R, after %d runs of M"
              % (size, at_menu, after, RUNS))
    smallest, largest = min(SIZES), max(SIZES)
    growth = results[largest][2] - results[smallest][2]
    met = growth <= GROWTH_ALLOWANCE_KB
    print("  growth from %d to %d entries: %+d kB (target: not growing with the catalog, "
          "allowance %d kB): %s" % (smallest, largest, growth, GROWTH_ALLOWANCE_KB, verdict(met)))
    return met


def main():
    binary = sys.argv[1] if len(sys.argv) > 1 else binary_path()
    results = {size: measure(binary, size) for size in SIZES}
    time_met = report_times(results)
    memory_met = report_memory(results)
    return 0 if time_met and memory_met else 1


if __name__ == "__main__":
    sys.exit(main())
