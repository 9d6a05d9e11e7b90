"""Remote calls of the real door for the load, hang-up and fault suites, and
the checks they share: a catalog of whole records, whole text lists.

A call is the door started from a DOOR.SYS for the board's sysop on COM1,
the line a pseudo-terminal named with DEVICE=. Its bytes are read raw, with
no terminal emulator, so that many calls and long lists stay cheap on a
small machine; a background thread drains the line (and the sysop's
console, when the call has one) and can close the caller's side at a
moment the test chooses, as a modem does when the caller hangs up.

How long the suites run comes from the environment, so that CI runs them
short and a developer long: see the README's section on the suites.
"""

import fcntl
import os
import random
import select
import signal
import subprocess
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import BINARY, KEYS, set_window_size  # noqa: E402
from test_catalog import RECORD_SIZE, entry, record  # noqa: E402
# DropFileWrites is passed on to the suites.
from test_remote_caller import DropFileWrites, door_sys  # noqa: E402,F401

BOARD = "Lamplight Harbor BBS"
SYSOP = "Sam Sysop"
FULL_PROMPT = b"Which one? <A S E D M C W R>"
MORE_PROMPT = b"ontinous?"
PRESS_PROMPT = b"ANY KEY"
ANY_CHANGES = b"Any changes?"
CRLF = b"\r\n"
RULE = b"\xc4" * 79
BLANK_LINE = b" " * 79
ESC = b"\x1b"
HEADER_A = b"Boards our callers know"
HEADER_B = b"Updated after every change"
COLUMNS = b"BBS Name                  SysOp            Hours        Type    Phone Number"
FOOTER = b"Harrowfile   Ver1.2"
ENTRY_PREFIXES = (ESC + b"[1;36;40m", ESC + b"[1;31;40m")

# Start-up under a loaded machine or a sanitizer build is slow: generous
# bounds where nothing in the door's behaviour sets one.
START_TIMEOUT = 60.0
STEP_TIMEOUT = 60.0
EXIT_LIMIT = 2.0  # a board kills the door soon after a hang-up
# After the door has gone, the reader takes what is left on its console.
CONSOLE_DRAIN_TIMEOUT = 5.0
CONSOLE_DRAIN_POLL = 0.01
# A torn last record is another door's append still under way.
APPEND_SETTLE_TIMEOUT = 10.0
APPEND_SETTLE_POLL = 0.002


def environment_number(name, default):
    """A count or a length in seconds from the environment (for longer runs)."""
    value = os.environ.get(name, "")
    return type(default)(value) if value else default


def seeded_random(name):
    """A random source whose seed is printed, and taken from the
    environment variable to replay a run."""
    seed = environment_number(name, random.randrange(1 << 32))
    print("%s=%d" % (name, seed), file=sys.stderr, flush=True)
    return random.Random(seed), seed


def config_lines(drop_file="DOOR.SYS", plain="BBSLIST.TXT", colour="BBSLIST.ANS"):
    return [drop_file, BOARD, "Sam", "Sysop", plain, colour, HEADER_A.decode(), HEADER_B.decode(), "0"]


def write_config(directory, name, lines):
    with open(os.path.join(directory, name), "wb") as config:
        config.write(b"".join(line.encode("cp437") + CRLF for line in lines))


def write_drop_file(directory, name="DOOR.SYS"):
    with open(os.path.join(directory, name), "wb") as drop:
        drop.write(door_sys(name=SYSOP).encode("cp437"))


def read_bytes(path):
    with open(path, "rb") as handle:
        return handle.read()


def board_fields(name, **values):
    """The fields of a catalog entry as the test adds it."""
    values.setdefault("entered", SYSOP)
    return entry(name, **values)


def add_keys(fields):
    """The answers to the editor's prompts in their order, "N" at "Any
    changes?" last, for an entry of the given fields."""
    answers = [fields["name"], fields["phone"], fields["sysop"], fields["storage"], fields["network"],
               fields["type"], str(fields["nodes"]), fields["hours"], fields["baud"], fields["location"],
               fields["comments"], "N"]
    return "".join(answer + "\r" for answer in answers).encode("cp437")


def initial_catalog(count, prefix="Board"):
    """Entries already in Harrow.DAT before the door starts, with their fields."""
    return [board_fields("%s %05d" % (prefix, n), entered="SOMEONE ELSE") for n in range(1, count + 1)]


def write_catalog(directory, entries):
    with open(os.path.join(directory, "Harrow.DAT"), "wb") as catalog:
        catalog.write(b"".join(record(**fields) for fields in entries))


def deleted_record(entered_by):
    """A deleted slot: every field the caller fills blanked, no nodes, the
    name of who entered it kept."""
    return record(entered=entered_by)


def catalog_records(data):
    """Harrow.DAT's records; the file must hold whole records only."""
    if len(data) % RECORD_SIZE:
        raise AssertionError("Harrow.DAT is %d bytes, %d bytes past its last whole record"
                             % (len(data), len(data) % RECORD_SIZE))
    return [data[n:n + RECORD_SIZE] for n in range(0, len(data), RECORD_SIZE)]


def catalog_records_while_shared(path):
    """Harrow.DAT's records, read while other doors may be appending to it.
    One write of a record that crosses a page boundary shows a reader its
    first part before the rest, so a length past the last whole record is
    read again until that append is done; one that stays torn fails as in
    catalog_records."""
    deadline = time.monotonic() + APPEND_SETTLE_TIMEOUT
    data = read_bytes(path)
    while len(data) % RECORD_SIZE and time.monotonic() < deadline:
        time.sleep(APPEND_SETTLE_POLL)
        data = read_bytes(path)
    return catalog_records(data)


def in_use(one_record):
    return one_record[:25].strip(b" ") != b""


def record_name(one_record):
    return one_record[:25].rstrip(b" ").decode("cp437")


def expect_line(lines, index, expected, which):
    if index >= len(lines) or lines[index] != expected:
        seen = lines[index] if index < len(lines) else "(end of file)"
        raise AssertionError("%s line %d is %r, not %r" % (which, index + 1, seen, expected))


def plain_list_entries(data):
    """The entry lines of a whole plain list: both headers, the column
    header between the rules, the footer and every line ended by CR LF."""
    if not data.endswith(CRLF):
        raise AssertionError("the plain list does not end with a line end (%d bytes)" % len(data))
    lines = data[:-len(CRLF)].split(CRLF)
    for index, expected in enumerate([HEADER_A, HEADER_B, b" ", COLUMNS, RULE]):
        expect_line(lines, index, expected, "plain list")
    expect_line(lines, len(lines) - 2, RULE, "plain list")
    expect_line(lines, len(lines) - 1, FOOTER, "plain list")
    return lines[5:-2]


def colour_list_entries(data):
    """The entry lines of a whole colour list, without their colour."""
    if not data.endswith(CRLF):
        raise AssertionError("the colour list does not end with a line end (%d bytes)" % len(data))
    lines = data[:-len(CRLF)].split(CRLF)
    heading = [BLANK_LINE, ESC + b"[1;37;40m" + HEADER_A, ESC + b"[1;33;40m" + HEADER_B, BLANK_LINE,
               ESC + b"[1;32;40m" + COLUMNS + b"   ", ESC + b"[1;34;40m" + RULE]
    for index, expected in enumerate(heading):
        expect_line(lines, index, expected, "colour list")
    closing = [ESC + b"[1;34;40m" + RULE, ESC + b"[1;35;40m" + FOOTER + ESC + b"[0m", BLANK_LINE]
    for offset, expected in enumerate(closing):
        expect_line(lines, len(lines) - len(closing) + offset, expected, "colour list")
    entries = []
    for line in lines[len(heading):-len(closing)]:
        prefix = line[:len(ENTRY_PREFIXES[0])]
        if prefix not in ENTRY_PREFIXES:
            raise AssertionError("colour list entry without its colour: %r" % line)
        entries.append(line[len(prefix):])
    return entries


def record_list_line(one_record):
    """The list line of a record as stored."""
    fields = {"name": one_record[0:25], "phone": one_record[25:40], "sysop": one_record[40:55],
              "hours": one_record[77:87], "type": one_record[93:98]}
    return (fields["name"] + b" " + fields["sysop"] + b"  " + fields["hours"] + b"   " + fields["type"] + b"   " +
            fields["phone"])


def check_lists_match_catalog(directory, plain="BBSLIST.TXT", colour="BBSLIST.ANS"):
    """Both lists whole, each holding exactly the entries in use, in record
    order, as Harrow.DAT holds them now."""
    records = catalog_records(read_bytes(os.path.join(directory, "Harrow.DAT")))
    expected = [record_list_line(r) for r in records if in_use(r)]
    for name, entries_of in ((plain, plain_list_entries), (colour, colour_list_entries)):
        listed = entries_of(read_bytes(os.path.join(directory, name)))
        if listed != expected:
            missing = sorted(set(expected) - set(listed))
            extra = sorted(set(listed) - set(expected))
            raise AssertionError("%s holds %d entries, the catalog %d in use; missing %r, not in the catalog %r"
                                 % (name, len(listed), len(expected), missing[:3], extra[:3]))


def check_lists_whole(directory, plain="BBSLIST.TXT", colour="BBSLIST.ANS"):
    """Both lists, where they exist, whole."""
    for name, entries_of in ((plain, plain_list_entries), (colour, colour_list_entries)):
        path = os.path.join(directory, name)
        if os.path.exists(path):
            entries_of(read_bytes(path))


def making_a_list(pid, directory):
    """True when the process holds a file of the directory that has no name
    (a new list not yet in place)."""
    descriptors = "/proc/%d/fd" % pid
    here = os.path.realpath(directory) + "/"
    try:
        names = os.listdir(descriptors)
    except OSError:
        return False
    for name in names:
        try:
            target = os.readlink(os.path.join(descriptors, name))
        except OSError:
            continue
        if target.startswith(here) and target.endswith(" (deleted)"):
            return True
    return False


def _take_controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def fill_terminal(slave):
    """Writes to the terminal until its buffer takes no more."""
    filler = os.open(os.ttyname(slave), os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
    try:
        while True:
            os.write(filler, b"x" * 4096)
    except BlockingIOError:
        pass
    finally:
        os.close(filler)


class Call:
    """One run of the door for a remote caller.

    with_console gives the door a sysop's terminal (a pseudo-terminal whose
    output is drained and kept); without it the door runs as a board's
    daemon starts it, with no terminal at all. preexec runs in the child
    before the door starts; user (a number used as user and group) runs the
    door as that user, its line handed over to it. errors (a file) takes the
    standard error of a door without a console. read_console=False leaves
    the console's output unread, as a sysop's terminal on hold does, and
    console_full fills the console's buffer before the door starts."""

    def __init__(self, directory, config="DOOR.CFG", with_console=True, preexec=None, user=None, errors=None,
                 read_console=True, console_full=False):
        self.directory = directory
        self.caller, self._caller_slave = os.openpty()
        set_window_size(self._caller_slave, 25, 80)
        line_path = os.ttyname(self._caller_slave)
        if user is not None:
            os.chown(line_path, user, -1)
        self.received = bytearray()
        self.console_received = bytearray()
        self.mark = 0
        self.hung_up_at = None
        self._changed = threading.Condition()
        self._wake_read, self._wake_write = os.pipe()
        self._hang_up_requested = False
        self.caller_stalled = False
        self.read_console = read_console
        self._stop = False
        environment = dict(os.environ, TERM="xterm", ESCDELAY="25")
        self.console = None
        if with_console:
            self.console, console_slave = os.openpty()
            set_window_size(console_slave, 25, 80)
            if console_full:
                fill_terminal(console_slave)
            streams = dict(stdin=console_slave, stdout=console_slave, stderr=console_slave)
        else:
            console_slave = None
            streams = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL if errors is None else errors)

        def prepare():
            if with_console:
                _take_controlling_terminal()
            if preexec:
                preexec()
            if user is not None:
                os.setgroups([])
                os.setgid(user)
                os.setuid(user)

        self.process = subprocess.Popen(
            [BINARY, config, "DOORSYS", "DEVICE=" + line_path], cwd=directory, env=environment,
            start_new_session=True, preexec_fn=prepare, **streams)
        if console_slave is not None:
            os.close(console_slave)
        self._pump_thread = threading.Thread(target=self._pump, daemon=True)
        self._pump_thread.start()

    def _pump(self):
        while not self._stop:
            line = None if self.caller_stalled else self.caller
            console = self.console if self.read_console else None
            watched = [self._wake_read] + [fd for fd in (line, console) if fd is not None]
            try:
                ready, _, _ = select.select(watched, [], [], 0.5)
            except (OSError, ValueError):
                return
            if self._wake_read in ready:
                os.read(self._wake_read, 64)
                if self._hang_up_requested and self.caller is not None:
                    os.close(self.caller)
                    self.caller = None
                    with self._changed:
                        self.hung_up_at = time.monotonic()
                        self._changed.notify_all()
                continue
            for descriptor, kept in ((self.caller, self.received), (self.console, self.console_received)):
                if descriptor is None or descriptor not in ready:
                    continue
                # Read and kept in one step, so that a line found empty
                # under the lock has nothing left on its way to received.
                with self._changed:
                    try:
                        data = os.read(descriptor, 65536)
                    except OSError:
                        data = b""
                    if not data:
                        if descriptor == self.console:
                            self.console = None
                        continue
                    kept.extend(data)
                    self._changed.notify_all()

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("cp437")
        os.write(self.caller, data)

    def press(self, key):
        """A key at the sysop's keyboard (a name from the harness's KEYS or bytes)."""
        os.write(self.console, KEYS.get(key, key) if isinstance(key, str) else key)

    def command(self, keys):
        """Sends keys; what the door answers is looked for after this point."""
        with self._changed:
            self.mark = len(self.received)
        self.send(keys)

    def read_until(self, marker, timeout=STEP_TIMEOUT):
        """Waits for marker on the caller's line after the mark and moves
        the mark past it."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                found = self.received.find(marker, self.mark)
                if found >= 0:
                    self.mark = found + len(marker)
                    return
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None and not self._more_may_come():
                    tail = bytes(self.received[-300:])
                    raise AssertionError("no %r from the door (status %s); last bytes %r"
                                         % (marker, self.process.poll(), tail))
                self._changed.wait(min(left, 0.2))

    def _more_may_come(self):
        return self.caller is not None and select.select([self.caller], [], [], 0)[0] != []

    def seen_since_mark(self, marker):
        with self._changed:
            return self.received.find(marker, self.mark) >= 0

    def forget_output(self):
        """Drops what the caller has seen so far (long lists), keeping the mark's meaning."""
        with self._changed:
            del self.received[:]
            self.mark = 0

    def reach_menu(self):
        self.read_until(PRESS_PROMPT, START_TIMEOUT)
        self.command(b"x")
        self.read_until(FULL_PROMPT, START_TIMEOUT)

    def stall(self):
        """The caller stops reading, as a terminal on hold does; what the
        door sends then fills the line until it must wait for room."""
        self.caller_stalled = True
        os.write(self._wake_write, b"p")

    def hang_up(self):
        """Closes the caller's side now; returns the moment it was closed."""
        with self._changed:
            self._hang_up_requested = True
            os.write(self._wake_write, b"h")
            while self.hung_up_at is None:
                self._changed.wait(1.0)
            return self.hung_up_at

    def read_console_again(self):
        """The sysop's terminal reads again after a stall."""
        self.read_console = True
        os.write(self._wake_write, b"c")

    def signal(self, number):
        """A signal from the board; returns the moment it was sent."""
        self.process.send_signal(number)
        return time.monotonic()

    def wait_exit(self, timeout=STEP_TIMEOUT):
        """The exit status, and the moment the door was seen gone. The
        console's and the caller's last bytes are read before this returns,
        so what the door showed as it ended can be checked."""
        try:
            status = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the door still runs %.0f s later" % timeout) from None
        gone = time.monotonic()
        self._wait_console_read()
        self._wait_caller_read()
        return status, gone

    def _wait_console_read(self):
        deadline = time.monotonic() + CONSOLE_DRAIN_TIMEOUT
        while self.read_console and self.console is not None and time.monotonic() < deadline:
            time.sleep(CONSOLE_DRAIN_POLL)

    def _wait_caller_read(self):
        """Waits until everything the door left on the caller's line is in
        received (the line stays open on this side, so it never ends by
        itself); a caller who stopped reading leaves it where it is."""
        deadline = time.monotonic() + CONSOLE_DRAIN_TIMEOUT
        while not self.caller_stalled and time.monotonic() < deadline:
            with self._changed:
                try:
                    if not self._more_may_come():
                        return
                except (OSError, ValueError):  # the caller's side was closed meanwhile
                    return
            time.sleep(CONSOLE_DRAIN_POLL)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._stop = True
        os.write(self._wake_write, b"s")
        self._pump_thread.join(timeout=5)
        for descriptor in (self.caller, self.console, self._caller_slave, self._wake_read, self._wake_write):
            if descriptor is not None:
                try:
                    os.close(descriptor)
                except OSError:
                    pass


# The ways a board sees a caller go: the line closes, the board sends
# SIGHUP, or it ends the door with SIGTERM.
ENDINGS = ("line closed", "SIGHUP", "SIGTERM")


def end_call(call, how):
    """Ends the call one of the ENDINGS ways; returns the moment."""
    if how == "line closed":
        return call.hang_up()
    return call.signal(signal.SIGHUP if how == "SIGHUP" else signal.SIGTERM)
