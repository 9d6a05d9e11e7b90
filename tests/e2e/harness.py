"""Runs the real door binary for end-to-end tests.

The sysop's console is a pseudo-terminal whose output a pyte screen renders;
a remote caller is a second pseudo-terminal whose slave the door opens through
DEVICE= and whose master output another pyte screen renders. A background
thread keeps reading both masters so the door never blocks on a full
terminal, and tests wait for texts with deadlines instead of fixed sleeps.
"""

import atexit
import fcntl
import glob
import os
import pwd
import select
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import termios
import threading
import time

import pyte


def others_can_run(path):
    """Whether users other than the owner may run path: the file and every
    folder on the way to it let others through."""
    path = os.path.realpath(path)
    while True:
        if not os.stat(path).st_mode & stat.S_IXOTH:
            return False
        parent = os.path.dirname(path)
        if parent == path:
            return True
        path = parent


def binary_every_user_can_run(binary):
    """The door binary, or a copy of it that every user can run when the
    build lies where others may not pass (a clone in a private folder): the
    suites run the door as the board's users too, not only as root."""
    if not binary or os.geteuid() != 0 or others_can_run(binary):
        return binary
    folder = tempfile.mkdtemp(prefix="harrow-e2e-binary-")
    os.chmod(folder, 0o755)
    owner = os.getpid()
    atexit.register(lambda: os.getpid() == owner and shutil.rmtree(folder, ignore_errors=True))
    copy = os.path.join(folder, os.path.basename(binary))
    shutil.copy2(binary, copy)
    os.chmod(copy, 0o755)
    return copy


BINARY = binary_every_user_can_run(os.environ.get("HARROWFILE", ""))
SOURCE = os.environ.get("HARROW_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))

# Keys as a terminal of type xterm sends them.
KEYS = {
    "F3": b"\x1bOR", "F4": b"\x1bOS", "F5": b"\x1b[15~", "F7": b"\x1b[18~",
    "F8": b"\x1b[19~", "F10": b"\x1b[21~", "ESC": b"\x1b",
    "ALT_X": b"\x1bx", "ALT_N": b"\x1bn", "ENTER": b"\r", "BACKSPACE": b"\x7f",
}


def set_window_size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


class RepeatingScreen(pyte.Screen):
    """pyte's screen with what ncurses sends and pyte lacks: REP (CSI n b,
    repeat the last character drawn) for runs of equal cells, and SU/SD
    (CSI n S, CSI n T, scroll the region up or down) for scrolling."""

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.last_drawn = " "

    def draw(self, data):
        super().draw(data)
        if data:
            self.last_drawn = data[-1]

    def repeat_last(self, count=1, *rest, **kwargs):
        self.draw(self.last_drawn * max(count, 1))

    def _region(self):
        if self.margins is None:
            return 0, self.lines - 1
        return self.margins.top, self.margins.bottom

    def scroll_region_up(self, count=1, *rest, **kwargs):
        top, bottom = self._region()
        saved_y = self.cursor.y
        self.cursor.y = bottom
        for _ in range(max(count, 1)):
            self.index()
        self.cursor.y = saved_y

    def scroll_region_down(self, count=1, *rest, **kwargs):
        top, bottom = self._region()
        saved_y = self.cursor.y
        self.cursor.y = top
        for _ in range(max(count, 1)):
            self.reverse_index()
        self.cursor.y = saved_y


class RepeatingStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, b="repeat_last", S="scroll_region_up", T="scroll_region_down")


class Terminal:
    """A pseudo-terminal master whose output is rendered by pyte."""

    def __init__(self, master_fd, rows=25, columns=80):
        self.master = master_fd
        self.screen = RepeatingScreen(columns, rows)
        self.stream = RepeatingStream(self.screen)
        self.raw = bytearray()
        self.lock = threading.Lock()
        self.closed = False
        self.stalled = False

    def feed(self, data):
        with self.lock:
            self.raw.extend(data)
            self.stream.feed(data)

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self.master, data)

    def lines(self):
        with self.lock:
            return list(self.screen.display)

    def text(self):
        return "\n".join(self.lines())

    def bytes_seen(self):
        with self.lock:
            return bytes(self.raw)

    def cell(self, row, column):
        """The pyte character at 0-based row and column."""
        with self.lock:
            return self.screen.buffer[row][column]

    def find(self, text):
        """(row, column) of the first occurrence of text on screen, or None."""
        for row, line in enumerate(self.lines()):
            column = line.find(text)
            if column >= 0:
                return row, column
        return None

    def wait_for(self, text, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.text():
                return True
            time.sleep(0.02)
        raise AssertionError("timed out waiting for %r; screen:\n%s" % (text, self.text()))

    def wait_for_bytes(self, data, timeout=10.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if data in self.bytes_seen():
                return True
            time.sleep(0.02)
        raise AssertionError("timed out waiting for bytes %r" % (data,))


class DoorRun:
    """One run of the door with a local console of local_size (rows,
    columns) and, optionally, a caller."""

    def __init__(self, args, cwd, env=None, with_caller=False, wrapper=None, local_size=(25, 80)):
        self.cwd = cwd
        self.caller = None
        self.caller_slave_path = None
        if with_caller:
            caller_master, caller_slave = os.openpty()
            set_window_size(caller_slave, 25, 80)
            self.caller_slave_path = os.ttyname(caller_slave)
            self.caller = Terminal(caller_master)
            self._caller_slave = caller_slave
            args = [a.replace("{CALLER}", self.caller_slave_path) for a in args]
        local_master, local_slave = os.openpty()
        set_window_size(local_slave, *local_size)
        self.local = Terminal(local_master, *local_size)
        environment = dict(os.environ)
        environment.setdefault("TERM", "xterm")
        environment["TERM"] = "xterm"
        environment["ESCDELAY"] = "25"
        if env:
            environment.update(env)
        command = (wrapper or []) + [BINARY] + list(args)
        self.process = subprocess.Popen(
            command, cwd=cwd, env=environment, stdin=local_slave, stdout=local_slave,
            stderr=local_slave, start_new_session=True, preexec_fn=_take_controlling_terminal)
        os.close(local_slave)
        self._stop = False
        self._reader = threading.Thread(target=self._pump, daemon=True)
        self._reader.start()

    def _terminals(self):
        return [t for t in (self.local, self.caller)
                if t is not None and not t.closed and not t.stalled]

    def _pump(self):
        while not self._stop:
            terminals = self._terminals()
            if not terminals:
                return
            try:
                ready, _, _ = select.select([t.master for t in terminals], [], [], 0.05)
            except (OSError, ValueError):
                return
            for terminal in terminals:
                if terminal.master in ready:
                    try:
                        data = os.read(terminal.master, 65536)
                    except OSError:
                        data = b""
                    if data:
                        terminal.feed(data)
                    elif terminal is self.local:
                        terminal.closed = True

    def stall_caller(self):
        """The caller stops reading with the line still up, as a frozen
        terminal would: what the door sends backs up on the line."""
        self.caller.stalled = True

    def hang_up_caller(self):
        """Closes the caller's side, as a modem or bridge does on a hang-up."""
        self.caller.closed = True
        time.sleep(0.06)  # let the reader thread leave select before the close
        os.close(self.caller.master)

    def wait_exit(self, timeout=10.0):
        try:
            return self.process.wait(timeout=timeout)
        finally:
            time.sleep(0.1)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._stop = True
        self._reader.join(timeout=2)
        for terminal in (self.local, self.caller):
            if terminal is not None and not terminal.closed:
                terminal.closed = True
                try:
                    os.close(terminal.master)
                except OSError:
                    pass
        if self.caller is not None:
            try:
                os.close(self._caller_slave)
            except OSError:
                pass


def _take_controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def log_on_locally(run, name="Jane Caller", graphics="n"):
    """Answers the local log-on's two questions, as the sysop at the keyboard."""
    run.local.wait_for("complete name? ")
    run.local.send(name + "\r")
    run.local.wait_for("ANSI graphics (Y/N)? ")
    run.local.send(graphics + "\r")


def make_workdir(config_lines, files=None):
    """A scratch directory with DOOR.CFG (CR LF lines) and further files."""
    directory = tempfile.mkdtemp(prefix="harrow-e2e-")
    with open(os.path.join(directory, "DOOR.CFG"), "wb") as config:
        config.write(b"".join(line.encode("cp437") + b"\r\n" for line in config_lines))
    for name, content in (files or {}).items():
        with open(os.path.join(directory, name), "wb") as handle:
            handle.write(content if isinstance(content, bytes) else content.encode("cp437"))
    return directory


def remove_workdir(directory):
    shutil.rmtree(directory, ignore_errors=True)


def sample_config(drop_file="DOOR.SYS", title_mode="0", board="Lamplight Harbor BBS"):
    return [drop_file, board, "Sam", "Sysop", "BBSLIST.TXT", "BBSLIST.ANS",
            "Boards our callers know", "Updated after every change", title_mode]


def colour_of(char):
    """pyte's foreground name of a cell, with bold folded in as 'bright'."""
    return ("bright" if char.bold else "") + char.fg


def wait_until(condition, describe, timeout=10.0):
    """Waits for condition() with a deadline; describe() tells what was seen."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError("timed out: " + describe())


# Debian's multi-threaded libfaketime, under the machine's own library folder.
FAKETIME_LIBRARIES = sorted(glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1"))


def faketime_preload():
    """LD_PRELOAD for libfaketime. A binary built with AddressSanitizer needs
    its runtime first in the list, so that is put in front when it links it."""
    libraries = [FAKETIME_LIBRARIES[0]]
    try:
        linked = subprocess.run(["ldd", BINARY], capture_output=True, text=True).stdout
    except OSError:
        linked = ""
    for line in linked.splitlines():
        if "libasan.so" in line and "=>" in line:
            libraries.insert(0, line.split("=>")[1].split("(")[0].strip())
    return " ".join(libraries)


WAKE_SIGNALS = 5
WAKE_SIGNAL_SPACING = 0.1


class FakeClock:
    """The door's wall clock under libfaketime, loaded straight through
    LD_PRELOAD (the faketime wrapper ignores the timestamp file). The file
    holds an offset from the real time that the door reads at every clock
    call, so a test sets the clock before the start and moves it while the
    door runs. The door runs in UTC, so the times given here are its local
    times; the monotonic clock stays real, so waits keep their length.

    A waiting door sleeps until the next minute change it worked out, and a
    clock set on the machine wakes it at once. libfaketime moves the clock
    without that notice, so once the door runs (door_pid given) each move
    wakes it with a few SIGWINCH, its terminal looked at again at the same
    size."""

    def __init__(self, directory, start_epoch):
        if not FAKETIME_LIBRARIES:
            raise AssertionError("libfaketime is needed (scripts/setup-debian.sh)")
        self.path = os.path.join(directory, "faketime.txt")
        self.offset = 0
        self.door_pid = None
        self.set(start_epoch)

    def env(self):
        return {"LD_PRELOAD": faketime_preload(), "FAKETIME_TIMESTAMP_FILE": self.path,
                "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1", "TZ": "UTC"}

    def set(self, epoch):
        """Makes the door's clock read epoch (seconds, UTC) now."""
        self._write(round(epoch - time.time()))

    def advance(self, seconds):
        self._write(self.offset + seconds)

    def now(self):
        """The epoch seconds the door reads now."""
        return time.time() + self.offset

    def _write(self, offset):
        # Written beside the file and renamed over it: the door reads the file
        # at any moment and must never find it half written.
        self.offset = offset
        partial = self.path + ".new"
        with open(partial, "w") as handle:
            handle.write("%+d\n" % offset)
        os.replace(partial, self.path)
        if self.door_pid is not None:
            self._wake_door()

    def _wake_door(self):
        # A signal that comes while the door is busy, just before it starts
        # to wait, wakes nothing; the ones after it find the door waiting.
        for _ in range(WAKE_SIGNALS):
            os.kill(self.door_pid, signal.SIGWINCH)
            time.sleep(WAKE_SIGNAL_SPACING)


def make_user(prefix):
    """A system user of the test's own, named from prefix and the test's
    process, as (name, uid, gid); None when one cannot be made. The test
    removes it with remove_user when it is done."""
    name = "%s%d" % (prefix, os.getpid() % 100000)
    made = subprocess.run(["useradd", "--system", "--no-create-home", "--user-group",
                           "--shell", "/usr/sbin/nologin", name], capture_output=True)
    if made.returncode != 0:
        return None
    entry = pwd.getpwnam(name)
    return name, entry.pw_uid, entry.pw_gid


def remove_user(user):
    subprocess.run(["userdel", user[0]], capture_output=True)
