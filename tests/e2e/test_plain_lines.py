"""The caller's line named on the command line, for boards whose socket is
not telnet: (c) with PLAIN over a socket pair, named by SOCKET= or by a
DOOR32.SYS, a 255 goes out once and a caller's 255 does not eat the next
key; (d) CONNECT= to a listener on a loopback port runs a whole call, and a
CONNECT= that cannot be reached, is no loopback address or is never taken
ends with a clear message on standard error, exit status 0 and the drop
file untouched, at once on SIGTERM; (e) DEVICE=/proc/self/fd/N wins over a
DOOR32.SYS of handle -1. Also: a word left on the command line is named on
standard error (never on the caller's line) and the call goes on; the
port-open failure names what was tried; a start-up message never reaches a
SOCKET= line that is also standard error.
"""

import os
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import BINARY, make_workdir, remove_workdir, sample_config  # noqa: E402
from test_connections import (BOARD, BOARD_ANSWERS, MENU_PROMPT, StreamCaller,  # noqa: E402
                              answer_prompts, crlf_lines, door_environment, door_sys,
                              read_record)

ANY_KEY = "Press [ANY KEY]"
DOOR32_TELNET_NO_HANDLE = ["2", "-1", "38400", "Board 1.0", "42", "John Smith", "JSmith", "30",
                           "45", "1", "2"]


class PlainLines(unittest.TestCase):

    def setUp(self):
        # Title mode 1: no title screen, and sign-off lines of one 255 each.
        self.workdir = make_workdir(sample_config(drop_file="PCBOARD.SYS", board=BOARD,
                                                  title_mode="1"),
                                    {"DOOR.SYS": crlf_lines(door_sys()),
                                     "door32.sys": crlf_lines(DOOR32_TELNET_NO_HANDLE, "\n")})
        self.addCleanup(remove_workdir, self.workdir)

    def start(self, switches, pass_fds=(), stderr=subprocess.PIPE):
        process = subprocess.Popen([BINARY, "DOOR.CFG"] + list(switches), cwd=self.workdir,
                                   env=door_environment(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=stderr, pass_fds=pass_fds)
        self.addCleanup(self.stop, process)
        return process

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.kill()
        process.communicate()

    def socket_pair(self):
        door_end, caller_end = socket.socketpair()
        self.addCleanup(door_end.close)
        self.addCleanup(caller_end.close)
        return door_end, caller_end

    def drop_file(self, name):
        with open(os.path.join(self.workdir, name), "rb") as handle:
            return handle.read()

    def add_a_board_and_leave(self, connection, caller, name=b"Cobaltfern BBS"):
        caller.wait_for(MENU_PROMPT)
        connection.sendall(b"A\r")
        caller.wait_for("Name of BBS?")
        connection.sendall(name + b"\r")
        answer_prompts(caller, BOARD_ANSWERS[1:] + [("Any changes?", "N")])
        caller.wait_for("Add to BBS catalog")
        connection.sendall(b"R\r")
        caller.wait_for_end()
        return caller.bytes_seen()

    def assert_255_unchanged_both_ways(self, process, caller_end, caller):
        raw = self.add_a_board_and_leave(caller_end, caller, name=b"Cob\xfffern BBS")
        self.assertEqual(process.wait(timeout=10), 0)
        # The editor takes no 255; under telnet it would have eaten the "f".
        self.assertEqual(read_record(self.workdir)[0:25], b"Cobfern BBS".ljust(25))
        self.assertEqual(raw.count(b"m\xff\r\n"), 2, "the two sign-off lines")
        self.assertNotIn(b"\xff\xff", raw, "a 255 went out doubled")

    def test_plain_socket_carries_255_unchanged_both_ways(self):
        door_end, caller_end = self.socket_pair()
        process = self.start(["DROPFILE=DOOR.SYS", "SOCKET=%d" % door_end.fileno(), "PLAIN"],
                             pass_fds=[door_end.fileno()])
        door_end.close()
        caller = StreamCaller(caller_end.fileno(), caller_end.fileno())
        self.assert_255_unchanged_both_ways(process, caller_end, caller)

    def test_plain_applies_to_the_socket_a_door32_sys_names(self):
        door_end, caller_end = self.socket_pair()
        with open(os.path.join(self.workdir, "door32.sys"), "w") as handle:
            handle.write(crlf_lines(["2", str(door_end.fileno())] + DOOR32_TELNET_NO_HANDLE[2:], "\n"))
        process = self.start(["DROPFILE=door32.sys", "PLAIN"], pass_fds=[door_end.fileno()])
        door_end.close()
        caller = StreamCaller(caller_end.fileno(), caller_end.fileno())
        self.assert_255_unchanged_both_ways(process, caller_end, caller)

    def test_connect_runs_a_whole_call_on_a_plain_connection(self):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(10)
        address = "127.0.0.1:%d" % listener.getsockname()[1]
        process = self.start(["DROPFILE=door32.sys", "CONNECT=" + address])
        connection, _ = listener.accept()
        self.addCleanup(connection.close)
        caller = StreamCaller(connection.fileno(), connection.fileno())
        raw = self.add_a_board_and_leave(connection, caller)
        self.assertEqual(process.wait(timeout=10), 0)
        self.assertEqual(read_record(self.workdir)[0:25], b"Cobaltfern BBS".ljust(25))
        self.assertEqual(raw.count(b"m\xff\r\n"), 2, "the two sign-off lines")
        self.assertNotIn(b"\xff\xff", raw)

    def test_connect_that_cannot_be_made_ends_with_its_message(self):
        unused = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        unused.bind(("127.0.0.1", 0))
        port = unused.getsockname()[1]
        unused.close()
        cases = [
            ("127.0.0.1:%d" % port,
             "Could not connect to the board at 127.0.0.1:%d: Connection refused" % port),
            ("localhost:2323",
             "CONNECT=localhost:2323 is not a numeric address and port (such as 127.0.0.1:2323)"),
            ("192.0.2.7:2323",
             "CONNECT=192.0.2.7:2323 is not a loopback address (127.0.0.0/8 or ::1)"),
        ]
        before = self.drop_file("door32.sys")
        for address, message in cases:
            with self.subTest(address=address):
                process = self.start(["DROPFILE=door32.sys", "CONNECT=" + address])
                _, errors = process.communicate(timeout=10)
                self.assertEqual(process.returncode, 0)
                self.assertIn(("harrowfile: " + message + "\n").encode(), errors)
                self.assertEqual(self.drop_file("door32.sys"), before)

    def full_listener(self):
        """A loopback port whose queue of connections is full, so that a
        further connection is neither refused nor taken."""
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(("127.0.0.1", 0))
        listener.listen(0)
        port = listener.getsockname()[1]
        for _ in range(3):
            waiting = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.addCleanup(waiting.close)
            waiting.setblocking(False)
            try:
                waiting.connect(("127.0.0.1", port))
            except BlockingIOError:
                pass
        time.sleep(0.2)
        return "127.0.0.1:%d" % port

    def test_connecting_ends_at_sigterm_or_after_its_bound(self):
        address = self.full_listener()
        before = self.drop_file("door32.sys")
        process = self.start(["DROPFILE=door32.sys", "CONNECT=" + address])
        time.sleep(0.5)
        started = time.monotonic()
        process.send_signal(signal.SIGTERM)
        _, errors = process.communicate(timeout=10)
        self.assertLess(time.monotonic() - started, 2.0)
        self.assertEqual(process.returncode, 0)
        self.assertIn(("harrowfile: Could not connect to the board at %s: stopped by a signal\n"
                       % address).encode(), errors)

        process = self.start(["DROPFILE=door32.sys", "CONNECT=" + address])
        _, errors = process.communicate(timeout=20)
        self.assertEqual(process.returncode, 0)
        self.assertIn(("harrowfile: Could not connect to the board at %s: no answer within 5 seconds\n"
                       % address).encode(), errors)
        self.assertEqual(self.drop_file("door32.sys"), before)

    def test_device_wins_over_a_door32_handle_of_minus_one(self):
        door_end, caller_end = self.socket_pair()
        process = self.start(["DROPFILE=door32.sys", "DEVICE=/proc/self/fd/%d" % door_end.fileno()],
                             pass_fds=[door_end.fileno()])
        door_end.close()
        caller = StreamCaller(caller_end.fileno(), caller_end.fileno())
        self.add_a_board_and_leave(caller_end, caller)
        self.assertEqual(process.wait(timeout=10), 0)
        self.assertEqual(read_record(self.workdir)[178:198], b"John Smith".ljust(20))

    def test_a_word_left_over_is_named_on_standard_error_only(self):
        door_end, caller_end = self.socket_pair()
        process = self.start(["DROPFILE=DOOR.SYS", "Nodez", "SOCKET=%d" % door_end.fileno()],
                             pass_fds=[door_end.fileno()])
        door_end.close()
        caller = StreamCaller(caller_end.fileno(), caller_end.fileno())
        caller.wait_for(MENU_PROMPT)
        caller_end.sendall(b"R\r")
        caller.wait_for_end()
        _, errors = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 0)
        self.assertIn(b"harrowfile: Not a switch the door knows, ignored: Nodez\n", errors)
        self.assertNotIn(b"Nodez", caller.bytes_seen())

    def test_port_open_failure_names_the_device_tried(self):
        before = self.drop_file("DOOR.SYS")
        process = self.start(["DROPFILE=DOOR.SYS", "DEVICE=/nonexistent/Caller-Line"])
        _, errors = process.communicate(timeout=10)
        self.assertEqual(process.returncode, 0)
        self.assertIn(b"harrowfile: Error -9 opening comm port (/nonexistent/Caller-Line)\n", errors)
        self.assertEqual(self.drop_file("DOOR.SYS"), before)

    def test_start_up_messages_never_reach_a_socket_on_standard_error(self):
        """The board gave the caller's socket as standard error too: a
        message before the drop file is read (a word left over, the drop
        file missing) must not go there."""
        door_end, caller_end = self.socket_pair()
        process = self.start(["DROPFILE=NOFILE.SYS", "SOCKET=2", "leftover"], stderr=door_end)
        door_end.close()
        caller = StreamCaller(caller_end.fileno(), caller_end.fileno())
        self.assertEqual(process.wait(timeout=10), 0)
        caller.wait_for_end()
        self.assertEqual(caller.bytes_seen(), b"")


if __name__ == "__main__":
    unittest.main()
