"""A sysop's console that stops reading never holds the call.

The door runs with its local console on a pseudo-terminal whose output is
never read, as when the sysop's terminal is on hold or the session to it
has stalled: what the door draws there soon fills the terminal's buffer.
The caller meanwhile lists a big catalog again and again and must get every
entry of every list; then the board ends the door with SIGTERM, or the
caller hangs up in the middle of a list, and the door must end within the
limit a board allows, with exit status 0, the drop file written back once
and the console's terminal modes put back. A terminal already full when
the door starts holds nothing either, and one that reads again is brought
up to date while the door waits for the caller.
"""

import os
import re
import signal
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import Terminal, make_workdir, remove_workdir, wait_until  # noqa: E402
from node_calls import (EXIT_LIMIT, FULL_PROMPT, MORE_PROMPT, PRESS_PROMPT, Call, DropFileWrites,  # noqa: E402
                        config_lines, initial_catalog, write_catalog, write_config, write_drop_file)
# A new pseudo-terminal's modes are the ones the console had before the door.
from test_remote_caller import fresh_line_settings  # noqa: E402

ENTRIES = 10000
LISTS = 8
# A list that takes longer than this has stopped: the door is stuck.
LIST_TIMEOUT = 20.0
SHOWN_NAME = re.compile(rb"Board \d{5}")
WATCH_PAUSE = 0.005
# How long a door that misses the limit is waited for before the run fails.
EXIT_WAIT = 10.0


class StalledConsoleTest(unittest.TestCase):
    def setUp(self):
        self.directory = make_workdir([])
        self.addCleanup(remove_workdir, self.directory)
        write_config(self.directory, "DOOR.CFG", config_lines())
        write_drop_file(self.directory)
        write_catalog(self.directory, initial_catalog(ENTRIES))
        self.expected_names = {"Board %05d" % n for n in range(1, ENTRIES + 1)}
        self.writes = DropFileWrites(self.directory, "DOOR.SYS")
        self.addCleanup(self.writes.close)
        self.modes_before = fresh_line_settings()

    def start(self, console_full=False):
        self.call = Call(self.directory, read_console=False, console_full=console_full)
        self.addCleanup(self.call.close)
        self.call.reach_menu()

    def list_whole_catalog(self, number):
        call = self.call
        call.forget_output()
        call.command(b"S\r")
        call.read_until(MORE_PROMPT, LIST_TIMEOUT)
        call.send(b"C")
        call.read_until(PRESS_PROMPT, LIST_TIMEOUT)
        shown = {name.decode() for name in SHOWN_NAME.findall(bytes(call.received))}
        missing = self.expected_names - shown
        self.assertFalse(missing, "list %d lacks %d entries, e.g. %s" % (number, len(missing), sorted(missing)[:3]))
        call.command(b" ")
        call.read_until(FULL_PROMPT, LIST_TIMEOUT)

    def assert_ends_soon(self, moment):
        """Exit status 0 within the limit, the drop file written back once
        by then, the console's modes as they were."""
        written = None
        while self.call.process.poll() is None:
            now = time.monotonic()
            if now - moment > EXIT_WAIT:
                self.fail("the door still runs %.0f s later" % EXIT_WAIT)
            if written is None and self.writes.writes():
                written = now - moment
            time.sleep(WATCH_PAUSE)
        gone = time.monotonic() - moment
        self.assertEqual(self.call.process.returncode, 0)
        self.assertLess(gone, EXIT_LIMIT, "the door ended %.2f s after the end was asked for" % gone)
        self.assertEqual(self.writes.writes(), 1, "the drop file written back once")
        self.assertEqual(termios.tcgetattr(self.call.console), self.modes_before,
                         "the console's terminal modes put back")

    def test_lists_go_on_and_sigterm_ends_the_door(self):
        self.start()
        for number in range(1, LISTS + 1):
            self.list_whole_catalog(number)
        self.assert_ends_soon(self.call.signal(signal.SIGTERM))

    def test_a_terminal_that_reads_again_shows_the_screen_as_it_is(self):
        self.start()
        for number in range(1, LISTS + 1):
            self.list_whole_catalog(number)
        self.call.read_console_again()
        shown = Terminal(self.call.console)
        prompt = FULL_PROMPT.decode()
        fed = 0

        def screen_now():
            nonlocal fed
            with self.call._changed:
                received = bytes(self.call.console_received[fed:])
            fed += len(received)
            shown.feed(received)
            return shown.text()

        wait_until(lambda: prompt in screen_now(), lambda: "the console shows:\n" + screen_now())
        self.assertNotIn("Board ", screen_now(), "the menu's screen, not the lists'")

    def test_a_terminal_on_hold_from_the_start_holds_nothing(self):
        self.start(console_full=True)
        self.list_whole_catalog(1)
        self.assert_ends_soon(self.call.signal(signal.SIGTERM))

    def test_lists_go_on_and_a_hang_up_ends_the_door(self):
        self.start()
        for number in range(1, LISTS):
            self.list_whole_catalog(number)
        self.call.command(b"S\r")
        self.call.read_until(MORE_PROMPT, LIST_TIMEOUT)
        self.call.send(b"C")
        self.call.read_until(b"Board 05000", LIST_TIMEOUT)
        self.assert_ends_soon(self.call.hang_up())


if __name__ == "__main__":
    unittest.main()
