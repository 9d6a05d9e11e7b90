"""The door started the ways boards start it today.

(a) A launcher hands the door an accepted loopback TCP socket named in a
lower-case door32.sys given with DROPFILE=: a telnet client logs on and adds
a board; a raw client sees every 255 doubled and none of its negotiation in
the input; closing the connection ends the call with "Carrier Dropped..."
within 2 seconds. (b) With STDIO and TERM=xterm, under socat's pty mode and
over a pair of pipes, the caller's stream holds the door's output and nothing
of the local screen; DEVICE= naming the door's own terminal is the same.
(c) Two nodes share one configuration through DROPFILE= and each drop file
comes back in its own layout. (d) A start-up error with no terminal reaches
standard error, never the caller's line. (e) With UTF8 the rules arrive as
U+2500.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (BINARY, DoorRun, Terminal, make_workdir, remove_workdir,  # noqa: E402
                     sample_config, set_window_size, wait_until)

LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "socket_launcher.py")
PYTHON = "/usr/bin/python3"
BOARD = "Lamplight Harbor BBS"
MENU_PROMPT = "Which one? <A S E R>"
ANY_KEY = "Press [ANY KEY]"
EXIT_LIMIT = 2.0
IAC = b"\xff"
# What a telnet client sends unasked, and commands that must vanish too:
# WILL TTYPE, a terminal-type subnegotiation, DO ECHO, NOP, AYT, WILL NAWS.
NEGOTIATION = (b"\xff\xfb\x18" b"\xff\xfa\x18\x00xterm\xff\xf0" b"\xff\xfd\x01" b"\xff\xf1"
               b"\xff\xf6" b"\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0")
# Signs of the sysop's local screen: the status rows, the alternate screen.
LOCAL_SCREEN_SIGNS = [b"Timeleft", b"Lanternkeep", b"\x1b[?1049h", b"\x1b[?47h"]
BOARD_ANSWERS = [
    ("Name of BBS?", "Cobaltfern BBS"), ("Number of BBS?", "(555)010-7392"),
    ("SysOp Name?", "Dale Orton"), ("How many Meg/Gig?", "60m"),
    ("Network Addresses?", "2208/4"), ("BBS Type?", "PCB"), ("Number of nodes?", "2"),
    ("Hours Open?", ""), ("Max Baud Rate?", "9600U"), ("Location of BBS?", "Cedar Hollow, KS"),
    ("Special Comments?", "Lots of doors"),
]
RECORD_SIZE = 198


def crlf_lines(lines, end="\r\n"):
    return "".join(line + end for line in lines)


def door_sys(port="COM1:", name="JOHN SMITH"):
    return [port, "38400", "8", "1", "N", "Y", "N", "N", "N", name, "Cedar Hollow, KS",
            "316-555-0142", "316-555-0199", "SECRET42", "30", "17", "12/20/26", "2700", "45",
            "GR", "25", "N", "1,2,3", "1", "12/31/99", "42", "Z", "3", "12", "2048", "9999"]


def dorinfo(first="PAT", last="OBRIEN"):
    return ["CEDAR HOLLOW BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", first, last,
            "Coeur d'Alene, ID", "1", "10", "45"]


def door_environment(**extra):
    environment = dict(os.environ, TERM="xterm")
    environment.update(extra)
    return environment


class StreamCaller(Terminal):
    """A caller on a plain stream (a socket, a pipe, socat's standard output):
    a thread reads everything into a pyte screen and the raw bytes until the
    end of the stream."""

    def __init__(self, read_fd, write_fd):
        super().__init__(write_fd)
        self.read_fd = read_fd
        self.ended = threading.Event()
        self._reader = threading.Thread(target=self._pump, daemon=True)
        self._reader.start()

    def _pump(self):
        while True:
            try:
                data = os.read(self.read_fd, 65536)
            except OSError:
                data = b""
            if not data:
                self.ended.set()
                return
            self.feed(data)

    def wait_for_end(self, timeout=10.0):
        if not self.ended.wait(timeout):
            raise AssertionError("the caller's stream did not end")


def answer_prompts(caller, answers):
    for prompt, answer in answers:
        caller.wait_for(prompt)
        caller.send(answer + "\r")


def read_record(workdir):
    with open(os.path.join(workdir, "Harrow.DAT"), "rb") as catalog:
        return catalog.read()


def assert_no_local_screen(test, raw):
    for sign in LOCAL_SCREEN_SIGNS:
        test.assertNotIn(sign, raw)


class TelnetSocket(unittest.TestCase):
    """(a): the socket a board hands over, named in a lower-case door32.sys."""

    def start(self, title_mode="0", launcher_options=(), door_args=()):
        self.workdir = make_workdir(sample_config(drop_file="PCBOARD.SYS", board=BOARD,
                                                  title_mode=title_mode))
        self.addCleanup(remove_workdir, self.workdir)
        os.mkdir(os.path.join(self.workdir, "node1"))
        self.drop_file = os.path.join(self.workdir, "node1", "door32.sys")
        port_file = os.path.join(self.workdir, "port")
        wrapper = [PYTHON, LAUNCHER, port_file, self.drop_file] + list(launcher_options) + ["--"]
        args = ["DOOR.CFG"] + list(door_args or ["DROPFILE=node1/door32.sys"])
        self.run_ = DoorRun(args, self.workdir, wrapper=wrapper)
        self.addCleanup(self.run_.close)
        wait_until(lambda: os.path.exists(port_file), lambda: "no port from the launcher")
        with open(port_file) as handle:
            return int(handle.read())

    def drop_file_bytes(self):
        with open(self.drop_file, "rb") as handle:
            return handle.read()

    def connect_raw(self, port):
        connection = socket.create_connection(("127.0.0.1", port))
        self.addCleanup(connection.close)
        return connection, StreamCaller(connection.fileno(), connection.fileno())

    def assert_hang_up_ends_the_call(self, hang_up):
        written = self.drop_file_bytes()
        started = time.monotonic()
        hang_up()
        status = self.run_.process.wait(timeout=10)
        elapsed = time.monotonic() - started
        self.assertEqual(status, 0)
        self.assertLess(elapsed, EXIT_LIMIT, "the door took %.2f s to end" % elapsed)
        self.run_.local.wait_for("Carrier Dropped...", timeout=2)
        self.assertEqual(self.drop_file_bytes(), written, "door32.sys is the board's own")

    def test_telnet_client_logs_on_adds_a_board_and_hangs_up(self):
        if shutil.which("telnet") is None:
            self.fail("the telnet client is needed (scripts/setup-debian.sh)")
        port = self.start()
        master, slave = os.openpty()
        set_window_size(slave, 25, 80)
        # "-PORT" makes the client negotiate its options although the port is
        # not the telnet port, as a client reaching a board does.
        client = subprocess.Popen(["telnet", "127.0.0.1", "--", "-%d" % port],
                                  stdin=slave, stdout=slave, stderr=slave,
                                  start_new_session=True, env=door_environment())
        os.close(slave)
        self.addCleanup(lambda: client.poll() is None and client.kill())
        caller = StreamCaller(master, master)
        self.addCleanup(os.close, master)

        caller.wait_for(ANY_KEY)
        # The client's negotiation came in before any key: had any of it
        # reached the input, it would have passed the title screen.
        time.sleep(0.5)
        self.assertNotIn(MENU_PROMPT, caller.text())
        caller.send("x\r")
        caller.wait_for(MENU_PROMPT)
        caller.send("A\r")
        answer_prompts(caller, BOARD_ANSWERS)
        answer_prompts(caller, [("Any changes?", "N")])
        caller.wait_for("Add to BBS catalog")
        record = read_record(self.workdir)
        self.assertEqual(len(record), RECORD_SIZE)
        self.assertEqual(record[0:25], b"Cobaltfern BBS".ljust(25))
        self.assertEqual(record[178:198], b"John Smith".ljust(20))

        self.assert_hang_up_ends_the_call(lambda: client.send_signal(signal.SIGKILL))

    def test_raw_stream_doubles_every_255_and_drops_negotiation_cut_anywhere(self):
        # Title mode 1: no title screen, and sign-off lines of one 255 each.
        connection, caller = self.connect_raw(self.start(title_mode="1"))
        caller.wait_for(MENU_PROMPT)
        for byte in NEGOTIATION:
            connection.sendall(bytes([byte]))
            time.sleep(0.002)  # each byte a read of its own
        connection.sendall(b"A\r")
        caller.wait_for("Name of BBS?")
        for piece in (b"Cob", b"\xff", b"\xfe", b"\x01alt", b"\xff\xfa\x18\x00x", b"\xff\xf0fern BBS\r"):
            connection.sendall(piece)
            time.sleep(0.01)
        answer_prompts(caller, BOARD_ANSWERS[1:] + [("Any changes?", "N")])
        caller.wait_for("Add to BBS catalog")
        self.assertEqual(read_record(self.workdir)[0:25], b"Cobaltfern BBS".ljust(25))

        connection.sendall(b"R\r")
        self.assertEqual(self.run_.process.wait(timeout=10), 0)
        caller.wait_for_end()
        raw = caller.bytes_seen()
        self.assertGreaterEqual(raw.count(b"\xff\xff\r\n"), 2, "the two sign-off lines")
        self.assertNotIn(IAC, raw.replace(IAC + IAC, b""), "a 255 went out alone")
        assert_no_local_screen(self, raw)

    def test_closing_the_connection_drops_the_carrier(self):
        connection, caller = self.connect_raw(self.start())
        caller.wait_for(ANY_KEY)
        # A shutdown, since a close would wait for the reading thread.
        self.assert_hang_up_ends_the_call(lambda: connection.shutdown(socket.SHUT_RDWR))

    def test_socket_switch_and_handles_that_are_not_the_callers_connection(self):
        """SOCKET= names the socket without a DOOR32.SYS; a DOOR32.SYS or a
        SOCKET= naming a descriptor that is no connected socket ends the door
        with its message and leaves the drop file alone."""
        port = self.start(launcher_options=["--no-drop-file"],
                          door_args=["DOORSYS", "DROPFILE=node1/DOOR.SYS", "SOCKET={SOCKET}"])
        with open(os.path.join(self.workdir, "node1", "DOOR.SYS"), "w") as handle:
            handle.write(crlf_lines(door_sys()))
        connection, caller = self.connect_raw(port)
        caller.wait_for(ANY_KEY)
        connection.sendall(b"x")
        caller.wait_for(MENU_PROMPT)
        connection.sendall(b"R\r")
        self.assertEqual(self.run_.process.wait(timeout=10), 0)
        self.run_.close()

        for door32, arguments, message in [
                (["2", "99"], ["DROPFILE=node1/door32.sys"], "Handle 99 for the caller's line is not open!"),
                (["2", "0"], ["DROPFILE=node1/door32.sys"],
                 "Handle 0 for the caller's line is not a connected socket!"),
                (["7", "0"], ["DROPFILE=node1/door32.sys"], "line 1: comm type 7 is not 0, 1 or 2"),
                (["0", "0"], ["DROPFILE=node1/door32.sys", "SOCKET=0"],
                 "Handle 0 for the caller's line is not a connected socket!")]:
            with self.subTest(message=message):
                content = crlf_lines(door32 + ["38400", "Board 1.0", "42", "John Smith", "JSmith",
                                               "30", "45", "1", "2"], "\n").encode()
                with open(self.drop_file, "wb") as handle:
                    handle.write(content)
                run = DoorRun(["DOOR.CFG"] + arguments, self.workdir)
                self.addCleanup(run.close)
                self.assertEqual(run.wait_exit(), 0)
                run.local.wait_for(message, timeout=2)
                self.assertEqual(self.drop_file_bytes(), content)
                run.close()


class StandardIo(unittest.TestCase):
    """(b), (d) and (e): the caller on the door's standard input and output."""

    def setUp(self):
        self.workdir = make_workdir(sample_config(drop_file="PCBOARD.SYS", board=BOARD),
                                    {"DOOR.SYS": crlf_lines(door_sys())})
        self.addCleanup(remove_workdir, self.workdir)

    def start_on_pipes(self, *switches, stderr=subprocess.PIPE):
        process = subprocess.Popen([BINARY, "DOOR.CFG", "DROPFILE=DOOR.SYS", "STDIO"] + list(switches),
                                   cwd=self.workdir, env=door_environment(), stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=stderr)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        caller = StreamCaller(process.stdout.fileno(), process.stdin.fileno())
        return process, caller

    def visit_menu_and_leave(self, caller):
        caller.wait_for(ANY_KEY)
        caller.send("x")
        caller.wait_for(MENU_PROMPT)
        caller.send("R\r")
        caller.wait_for_end()
        raw = caller.bytes_seen()
        self.assertIn(b"Returning to " + BOARD.encode(), raw)
        self.assertIn(b"\x1b[0;32;40m", raw, "the door's own colours")
        assert_no_local_screen(self, raw)
        return raw

    def test_under_socat_pty_mode_only_the_doors_output_reaches_the_caller(self):
        if shutil.which("socat") is None:
            self.fail("socat is needed (scripts/setup-debian.sh)")
        command = "EXEC:%s DOOR.CFG DROPFILE=DOOR.SYS STDIO,pty,raw,echo=0,setsid,ctty" % BINARY
        socat = subprocess.Popen(["socat", "-", command], cwd=self.workdir, env=door_environment(),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: socat.poll() is None and socat.kill())
        self.visit_menu_and_leave(StreamCaller(socat.stdout.fileno(), socat.stdin.fileno()))
        self.assertEqual(socat.wait(timeout=10), 0)

    def test_over_a_pair_of_pipes_and_the_end_of_input_is_a_hang_up(self):
        process, caller = self.start_on_pipes()
        self.visit_menu_and_leave(caller)
        self.assertEqual(process.wait(timeout=10), 0)

        process, caller = self.start_on_pipes()
        caller.wait_for(ANY_KEY)
        started = time.monotonic()
        process.stdin.close()
        self.assertEqual(process.wait(timeout=10), 0)
        self.assertLess(time.monotonic() - started, EXIT_LIMIT)

    def test_device_naming_the_doors_own_terminal_is_standard_io(self):
        run = DoorRun(["DOOR.CFG", "DROPFILE=DOOR.SYS", "DEVICE=/dev/tty"], self.workdir)
        self.addCleanup(run.close)
        run.local.wait_for(ANY_KEY)
        run.local.send("x")
        run.local.wait_for(MENU_PROMPT)
        run.local.send("R\r")
        self.assertEqual(run.wait_exit(), 0)
        assert_no_local_screen(self, run.local.bytes_seen())

    def test_utf8_sends_the_rules_as_box_drawing_characters(self):
        process, caller = self.start_on_pipes("UTF8")
        raw = self.visit_menu_and_leave(caller)
        self.assertIn("\u2500".encode() * 40, raw)
        self.assertNotIn(b"\xc4", raw)
        self.assertEqual(process.wait(timeout=10), 0)

    def test_start_up_errors_reach_standard_error_and_never_the_callers_line(self):
        cases = [
            (["NOSUCH.CFG"], "Configuration file ( NOSUCH.CFG ) not found!"),
            (["DOOR.CFG", "DROPFILE=door32.sys"], "Could not find ( door32.sys )!"),
        ]
        for arguments, message in cases:
            with self.subTest(message=message):
                finished = subprocess.run([BINARY] + arguments, cwd=self.workdir,
                                          env=door_environment(), stdin=subprocess.DEVNULL,
                                          capture_output=True, timeout=10)
                self.assertEqual(finished.returncode, 0)
                self.assertEqual(finished.stdout, b"")
                self.assertIn(("harrowfile: " + message).encode(), finished.stderr)

        # Standard error on the caller's own line gets nothing.
        with open(os.path.join(self.workdir, "DOOR.SYS"), "w") as handle:
            handle.write(crlf_lines(door_sys()[:12]))
        process, caller = self.start_on_pipes(stderr=subprocess.STDOUT)
        self.assertEqual(process.wait(timeout=10), 0)
        caller.wait_for_end()
        self.assertEqual(caller.bytes_seen(), b"")


class SharedConfiguration(unittest.TestCase):
    """(c): one configuration, each node's drop file named on its command line."""

    def test_two_nodes_each_written_back_in_its_own_layout(self):
        workdir = make_workdir(sample_config(drop_file="PCBOARD.SYS", board=BOARD))
        self.addCleanup(remove_workdir, workdir)
        nodes = {"node1/door.sys": crlf_lines(door_sys(), "\n"),
                 "node2/DORINFO1.DEF": crlf_lines(dorinfo())}
        for path, content in nodes.items():
            os.makedirs(os.path.join(workdir, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(workdir, path), "w") as handle:
                handle.write(content)

        runs = []
        for path in nodes:
            process = subprocess.Popen([BINARY, "DOOR.CFG", "STDIO", "DROPFILE=" + path], cwd=workdir,
                                       env=door_environment(), stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.addCleanup(lambda p=process: p.poll() is None and p.kill())
            runs.append((process, StreamCaller(process.stdout.fileno(), process.stdin.fileno())))
        for process, caller in runs:
            caller.wait_for(ANY_KEY)
            caller.send("x")
            caller.wait_for(MENU_PROMPT)
        for process, caller in runs:
            caller.send("R\r")
            self.assertEqual(process.wait(timeout=10), 0)

        with open(os.path.join(workdir, "node1", "door.sys"), "rb") as handle:
            door = handle.read().split(b"\r\n")
        self.assertEqual(len(door), 32, "31 lines, each ending in CR LF")
        self.assertEqual(door[0:4], [b"COM1:", b" 38400 ", b" 8 ", b" 1 "])
        self.assertEqual(door[9], b"JOHN SMITH")
        self.assertRegex(door[18].decode(), r"^ 4[45] $")
        self.assertEqual(door[19], b"GR")

        with open(os.path.join(workdir, "node2", "DORINFO1.DEF"), "rb") as handle:
            info = handle.read().split(b"\r\n")
        self.assertEqual(len(info), 13, "12 lines, each ending in CR LF")
        self.assertEqual(info[0:7], [b"CEDAR HOLLOW BBS", b"SAM", b"SYSOP", b"COM1",
                                     b"38400 BAUD,N,8,1", b" 0 ", b"PAT"])
        self.assertEqual(info[8], b"Coeur d'Alene, ID".ljust(24))
        self.assertEqual(info[9:11], [b" 1 ", b" 10 "])
        self.assertRegex(info[11].decode(), r"^ 4[45] $")
        self.assertFalse(os.path.exists(os.path.join(workdir, "PCBOARD.SYS")))


if __name__ == "__main__":
    unittest.main()
