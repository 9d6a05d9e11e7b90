"""A remote caller on a serial line.

The door starts from a DOOR.SYS for a caller on COM1 whose line, named with
DEVICE=, is a pseudo-terminal; the test plays the caller on its master side
and reads the caller's screen through pyte. The caller must see the title and
the menu in colour, add a board and leave. Every way the call can end (a
hang-up of the line, a SIGHUP from the board, the caller's "R") must show its
message locally, write the drop file back exactly once, end with status 0
within 2 seconds and leave the line's settings as the board had them. Bytes of
every value in a burst beyond the queue size must neither crash nor hang the
door, and a line that is missing or not a terminal ends with the open-failure
message.
"""

import ctypes
import os
import signal
import struct
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import DoorRun, colour_of, make_workdir, remove_workdir, sample_config  # noqa: E402

BOARD = "Lamplight Harbor BBS"
MENU_PROMPT = "Which one? <A S E R>"
EXIT_LIMIT = 2.0
QUEUE_SIZE = 8192

# inotify, for counting the writes of the drop file.
IN_CLOSE_WRITE = 0x00000008
IN_MOVED_TO = 0x00000080
EVENT_HEADER = struct.Struct("iIII")


def door_sys(speed="38400", port="COM1:", name="JOHN SMITH"):
    lines = [port, speed, "8", "1", "N", "Y", "N", "N", "N", name, "Cedar Hollow, KS",
             "316-555-0142", "316-555-0199", "SECRET42", "30", "17", "12/20/26", "2700", "45",
             "GR", "25", "N", "1,2,3", "1", "12/31/99", "42", "Z", "3", "12", "2048", "9999"]
    return "".join(line + "\r\n" for line in lines)


def fresh_line_settings():
    """The settings of a new pseudo-terminal: what the door finds on the
    caller's line, which nothing else touches before the door opens it."""
    master, slave = os.openpty()
    try:
        return termios.tcgetattr(slave)
    finally:
        os.close(slave)
        os.close(master)


class DropFileWrites:
    """Counts the times a file in a directory is written and closed, or
    renamed into place."""

    def __init__(self, directory, name):
        self.name = name.encode()
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.descriptor = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.descriptor < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.descriptor, directory.encode(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.count = 0

    def writes(self):
        while True:
            try:
                data = os.read(self.descriptor, 65536)
            except BlockingIOError:
                return self.count
            offset = 0
            while offset < len(data):
                _, _, _, length = EVENT_HEADER.unpack_from(data, offset)
                offset += EVENT_HEADER.size
                if data[offset:offset + length].rstrip(b"\0") == self.name:
                    self.count += 1
                offset += length

    def close(self):
        os.close(self.descriptor)


class RemoteCaller(unittest.TestCase):
    def start(self, drop=None, extra_args=(), device="{CALLER}"):
        self.workdir = make_workdir(sample_config(board=BOARD), {"DOOR.SYS": drop or door_sys()})
        self.addCleanup(remove_workdir, self.workdir)
        self.writes = DropFileWrites(self.workdir, "DOOR.SYS")
        self.addCleanup(self.writes.close)
        args = ["DOOR.CFG", "DOORSYS", "DEVICE=" + device] + list(extra_args)
        self.run_ = DoorRun(args, self.workdir, with_caller=True)
        self.addCleanup(self.run_.close)
        return self.run_

    def caller_sees(self, text, timeout=10.0):
        self.run_.caller.wait_for(text, timeout)

    def type_answer(self, prompt, answer):
        self.caller_sees(prompt)
        self.run_.caller.send(answer + "\r")

    def reach_menu(self):
        self.caller_sees("Press [ANY KEY]")
        self.run_.caller.send("x")
        self.caller_sees(MENU_PROMPT)

    def assert_ended_within_limit(self, started):
        status = self.run_.process.wait(timeout=10)
        elapsed = time.monotonic() - started
        self.assertEqual(status, 0)
        self.assertLess(elapsed, EXIT_LIMIT, "the door took %.2f s to end" % elapsed)

    def assert_written_back_once(self):
        self.assertEqual(self.writes.writes(), 1)

    def assert_line_as_found(self):
        self.assertEqual(termios.tcgetattr(self.run_._caller_slave), fresh_line_settings())

    def test_caller_adds_a_board_in_colour_and_hangs_up(self):
        run = self.start()
        caller = run.caller
        self.caller_sees("Brought to you by")
        title = caller.find("Harrowfile")
        self.assertIsNotNone(title)
        self.assertEqual(colour_of(caller.cell(*title)), "red")
        board = caller.find(BOARD)
        self.assertEqual(colour_of(caller.cell(*board)), "brightbrown")

        self.reach_menu()
        add_line = caller.find("A   -   Add to BBS catalog")
        self.assertEqual(colour_of(caller.cell(*add_line)), "green")

        caller.send("A\r")
        answers = [
            ("Name of BBS?", "Cobaltfern BBS"), ("Number of BBS?", "(555)010-7392"),
            ("SysOp Name?", "Dale Orton"), ("How many Meg/Gig?", "60m"),
            ("Network Addresses?", "2208/4"), ("BBS Type?", "PCB"), ("Number of nodes?", "2"),
            ("Hours Open?", ""), ("Max Baud Rate?", "9600U"), ("Location of BBS?", "Cedar Hollow, KS"),
            ("Special Comments?", "Lots of doors"),
        ]
        for prompt, answer in answers:
            self.type_answer(prompt, answer)
        self.type_answer("Any changes?", "N")
        caller.wait_for("Add to BBS catalog")
        with open(os.path.join(self.workdir, "Harrow.DAT"), "rb") as catalog:
            record = catalog.read()
        self.assertEqual(len(record), 198)
        self.assertEqual(record[0:25], b"Cobaltfern BBS".ljust(25))
        self.assertEqual(record[178:198], b"JOHN SMITH".ljust(20))
        self.assertEqual(self.writes.writes(), 0, "the drop file was written during the call")

        started = time.monotonic()
        run.hang_up_caller()
        self.assert_ended_within_limit(started)
        run.local.wait_for("Carrier Dropped...", timeout=2)
        self.assert_written_back_once()

    def test_board_sends_sighup_and_the_line_comes_back_as_found(self):
        run = self.start()
        self.reach_menu()
        started = time.monotonic()
        run.process.send_signal(signal.SIGHUP)
        self.assert_ended_within_limit(started)
        run.local.wait_for("Carrier Dropped...", timeout=2)
        self.assert_written_back_once()
        self.assert_line_as_found()

    def test_caller_returns_to_the_board_and_sees_the_sign_off(self):
        run = self.start()
        self.reach_menu()
        run.caller.send("R\r")
        self.assertEqual(run.process.wait(timeout=10), 0)
        run.caller.wait_for("Returning to " + BOARD, timeout=2)
        self.assert_written_back_once()
        self.assert_line_as_found()

    def test_burst_of_every_byte_value_beyond_the_queue(self):
        run = self.start()
        self.reach_menu()
        # Every byte value but Enter and the menu letters, which would choose.
        harmless = bytes(b for b in range(256) if b not in b"\rAaSsEeRrQq")
        burst = (harmless * (3 * QUEUE_SIZE // len(harmless) + 1))[:3 * QUEUE_SIZE]
        os.set_blocking(run.caller.master, False)
        sent = 0
        deadline = time.monotonic() + 10
        while sent < len(burst) and time.monotonic() < deadline:
            try:
                sent += os.write(run.caller.master, burst[sent:])
            except BlockingIOError:
                time.sleep(0.01)
        os.set_blocking(run.caller.master, True)
        self.assertEqual(sent, len(burst))
        # Part of the burst may still be waiting; keep asking to leave until the
        # door answers, which proves it still runs its input loop.
        deadline = time.monotonic() + 10
        while run.process.poll() is None and time.monotonic() < deadline:
            run.caller.send(b"\x08R\r")
            time.sleep(0.3)
        self.assertEqual(run.process.wait(timeout=10), 0)
        self.assert_written_back_once()
        self.assert_line_as_found()

    def test_speeds_boards_write_open_a_pseudo_terminal(self):
        for speed in ("57600", "28800", "0"):
            with self.subTest(speed=speed):
                run = self.start(drop=door_sys(speed=speed))
                self.reach_menu()
                run.process.send_signal(signal.SIGTERM)
                self.assertEqual(run.process.wait(timeout=10), 0)
                self.assert_line_as_found()
                run.close()

    def test_missing_or_non_terminal_line_ends_with_error_minus_9(self):
        for device in ("/nonexistent/caller-line", "/dev/null"):
            with self.subTest(device=device):
                run = self.start(device=device)
                self.assertEqual(run.process.wait(timeout=10), 0)
                run.local.wait_for("Error -9 opening comm port", timeout=2)
                self.assertEqual(self.writes.writes(), 0)
                run.close()


if __name__ == "__main__":
    unittest.main()
