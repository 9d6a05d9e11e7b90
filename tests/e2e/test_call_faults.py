"""Faults of a running call: the door must keep answering and end cleanly.

The real binary runs with a remote caller from a PCBOARD.SYS drop file on a
pseudo-terminal and the sysop's console on another. A chat word longer than
a line must not stop the door from reading keys. A chat across a
daylight-saving change (libfaketime moves the clock in a zone that has one)
gives back only the minutes it lasted and is not ended by the keyboard limit.
The start-up messages repeated on the sysop's normal screen after the door
has ended keep their colours. On a sysop's terminal of fewer than 25 rows
both status rows stay in view, a terminal smaller than 80 x 24 gets a note,
and Alt-X and Alt-N also come from a terminal whose Alt key sets the eighth
bit, while the letters of those codes typed on a UTF-8 terminal stay letters. A termination request while the door waits for a caller who has
stopped reading still writes the drop file back at once, and so do a
termination request and a hang-up while the sysop is out in the shell.
DEL, which most telnet and SSH clients send for Backspace, erases.
"""

import calendar
import fcntl
import os
import signal
import struct
import sys
import termios
import time
import unittest

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import KEYS, DoorRun, FakeClock, colour_of, wait_until  # noqa: E402
from test_catalog import MORE_PROMPT, entry, record  # noqa: E402
from test_sysop_keys import (CREDIT_OFFSET, EXIT_FLAG_COLUMN, MENU_PROMPT,  # noqa: E402
                             PcboardCallerAtTheMenu)

CHAT_ENDED = "Sysop ended chat at"
GREETING = "Hello, JOHN DOE. This is Sam Sysop."
CLOCK_ROW = 24
ZONE = "Europe/London"  # an hour ahead of UTC in summer


def process_runs(pid):
    """True while the process exists and has not ended."""
    try:
        with open("/proc/%d/stat" % pid) as handle:
            state = handle.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return False
    return state not in ("Z", "X")


class CallFaults(PcboardCallerAtTheMenu, unittest.TestCase):
    def test_a_chat_word_longer_than_a_line_keeps_the_chat_going(self):
        self.start()
        caller, local = self.run_.caller, self.run_.local
        local.send(KEYS["F10"])
        caller.wait_for(GREETING)
        caller.send("q" * 90)
        caller.wait_for("q" * 80)
        local.send(KEYS["ESC"])
        for terminal in (caller, local):
            terminal.wait_for(CHAT_ENDED, timeout=5)
        # The word moved off the greeting's line and the window wrapped it.
        lines = [line.rstrip() for line in local.lines()]
        wrapped = lines.index("q" * 80)
        self.assertEqual(lines[wrapped - 1], GREETING)
        self.assertEqual(lines[wrapped + 1], "q" * 10)
        self.run_.local.send(KEYS["F8"])
        self.assertEqual(self.run_.wait_exit(5), 0)

    def chat_across_a_clock_change(self, start_utc, local_after):
        """A chat from start_utc (a minute before a change) lasting two and a
        half minutes; the status line must show local_after before it ends.
        The monotonic clock moves with the wall clock here."""
        clock = FakeClock(self.workdir, calendar.timegm(start_utc))
        env = clock.env()
        del env["FAKETIME_DONT_FAKE_MONOTONIC"]
        env["TZ"] = ZONE
        self.start(env=env)
        clock.door_pid = self.run_.process.pid
        caller, local = self.run_.caller, self.run_.local
        local.send(KEYS["F10"])
        caller.wait_for(GREETING)
        caller.send("hi")
        caller.wait_for(GREETING + " hi")
        clock.advance(150)
        wait_until(lambda: local_after in local.lines()[CLOCK_ROW],
                   lambda: "the clock did not change:\n" + local.lines()[CLOCK_ROW])
        caller.send("!")
        caller.wait_for(GREETING + " hi!")
        self.assertNotIn("keyboard time", caller.text())
        local.send(KEYS["ESC"])
        caller.wait_for(CHAT_ENDED)
        wait_until(lambda: caller.text().rindex(MENU_PROMPT) > caller.text().index(CHAT_ENDED),
                   lambda: "the prompt was not shown again:\n" + caller.text())
        caller.send("R\r")
        self.assertEqual(self.run_.wait_exit(5), 0)
        with open(self.path("PCBOARD.SYS"), "rb") as handle:
            record = handle.read()
        self.assertEqual(struct.unpack("<h", record[CREDIT_OFFSET:CREDIT_OFFSET + 2])[0], 2)

    def test_a_chat_across_the_autumn_change_gives_back_its_own_minutes(self):
        # 01:59 summer time, then the clock goes back to 01:00.
        self.chat_across_a_clock_change((2026, 10, 25, 0, 59, 0), "01:01")

    def test_a_chat_across_the_spring_change_is_not_ended_by_the_keyboard_limit(self):
        # 00:59 winter time, then the clock goes forward to 02:00.
        self.chat_across_a_clock_change((2026, 3, 29, 0, 59, 0), "02:01")

    def test_start_up_messages_keep_their_colours_on_the_normal_screen(self):
        run = DoorRun([], self.workdir)
        self.addCleanup(run.close)
        self.assertEqual(run.wait_exit(), 0)
        output = run.local.bytes_seen()
        normal_screen = output[output.rfind(b"\x1b[?1049l"):]
        screen = pyte.Screen(80, 25)
        pyte.ByteStream(screen).feed(normal_screen)
        lines = [line.rstrip() for line in screen.display]
        colours = {"No configuration file given!": "brightred",
                   "Example: DOOR DOORCONF.CFG        (for local or remote use)": "brightbrown",
                   "DOOR DOORCONF.CFG LOCAL  (for local mode use)": "brightbrown"}
        for text, colour in colours.items():
            row = next(row for row, line in enumerate(lines) if line.strip() == text)
            column = lines[row].index(text)
            self.assertEqual(colour_of(screen.buffer[row][column]), colour, text)

    def test_status_rows_stay_in_view_on_a_smaller_terminal(self):
        for rows, columns, note in ((24, 80, None), (20, 70, "This terminal (70 x 20) is smaller")):
            with self.subTest(rows=rows, columns=columns):
                self.start(local_size=(rows, columns))
                local = self.run_.local
                wait_until(lambda: "Lanternkeep" in local.lines()[rows - 1]
                           and "JOHN DOE" in local.lines()[rows - 2],
                           lambda: "the status rows are not at the bottom:\n" + local.text())
                self.assertIn(MENU_PROMPT, local.text())
                if note:
                    self.assertTrue(local.lines()[0].startswith(note), local.lines()[0])
                else:
                    self.assertNotIn("smaller than", local.text())
                local.send(KEYS["F8"])
                self.assertEqual(self.run_.wait_exit(5), 0)

    def test_alt_keys_from_a_terminal_whose_alt_sets_the_eighth_bit(self):
        self.start()
        local = self.run_.local
        # 'x' and 'n' with the eighth bit as bare bytes. The same codes typed
        # as characters on a UTF-8 terminal (o with a stroke, i with a
        # circumflex) are letters, not Alt keys: were they, the bare byte after
        # each would toggle its flag back.
        for letter, key, flag in (("\u00f8", b"\xf8", "X"), ("\u00ee", b"\xee", "N")):
            local.send(letter.encode("utf-8") + key)
            wait_until(lambda: local.lines()[CLOCK_ROW][EXIT_FLAG_COLUMN] == flag,
                       lambda: "no %s on the status line:\n%s" % (flag, local.lines()[CLOCK_ROW]))
        local.send(KEYS["F8"])
        self.assertEqual(self.run_.wait_exit(5), 0)

    def unread_by_caller(self):
        """Bytes the door has sent that the caller has not read."""
        waiting = fcntl.ioctl(self.run_.caller.master, termios.FIONREAD, b"\0\0\0\0")
        return struct.unpack("i", waiting)[0]

    def test_termination_while_the_caller_stopped_reading_writes_the_drop_file_back(self):
        with open(self.path("Harrow.DAT"), "wb") as handle:
            handle.write(b"".join(record(**entry("Board %04d" % n)) for n in range(3000)))
        os.utime(self.path("PCBOARD.SYS"), (0, 0))
        self.start()
        caller = self.run_.caller
        caller.send("S\r")
        caller.wait_for(MORE_PROMPT)
        caller.send("C")
        self.run_.stall_caller()
        # The door's list backs up until the line takes nothing more.
        backlog = [-1]

        def stopped_growing():
            before, backlog[0] = backlog[0], self.unread_by_caller()
            time.sleep(0.3)
            return backlog[0] > 0 and backlog[0] == before
        wait_until(stopped_growing, lambda: "the line kept taking bytes: %d" % backlog[0])
        self.assertIsNone(self.run_.process.poll())

        asked = time.monotonic()
        self.run_.process.send_signal(signal.SIGTERM)
        wait_until(lambda: os.stat(self.path("PCBOARD.SYS")).st_mtime > 0,
                   lambda: "the drop file was not written back", timeout=2)
        self.assertLess(time.monotonic() - asked, 2)
        self.assertEqual(self.run_.wait_exit(5), 0)

    def start_shell_that_waits(self):
        """The door with the sysop out in a shell that runs until the test
        lets it end, the drop file's time set back to tell its write-back."""
        script = ("#!/bin/sh\n"
                  "echo $$ > shell.pid\n"
                  "while [ ! -f shell-may-end ]; do sleep 0.05; done\n")
        os.utime(self.path("PCBOARD.SYS"), (0, 0))
        self.start(env={"SHELL": self.write_shell(script)})
        self.run_.local.send(KEYS["F5"])
        wait_until(lambda: os.path.exists(self.path("shell.pid")), lambda: "the shell did not start")
        with open(self.path("shell.pid")) as handle:
            return int(handle.read())

    def drop_file_written_back(self):
        return os.stat(self.path("PCBOARD.SYS")).st_mtime > 0

    def test_termination_while_in_the_shell_hangs_the_shell_up_and_ends_the_call(self):
        shell = self.start_shell_that_waits()
        asked = time.monotonic()
        self.run_.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.run_.wait_exit(2), 0)
        self.assertLess(time.monotonic() - asked, 2)
        self.assertTrue(self.drop_file_written_back())
        self.assertFalse(process_runs(shell), "the shell was not hung up")

    def test_hang_up_while_in_the_shell_writes_the_drop_file_back_and_lets_the_shell_go_on(self):
        self.start_shell_that_waits()
        hung_up = time.monotonic()
        self.run_.hang_up_caller()
        wait_until(self.drop_file_written_back, lambda: "the drop file was not written back",
                   timeout=2)
        self.assertLess(time.monotonic() - hung_up, 2)
        self.assertIsNone(self.run_.process.poll(), "the door did not wait for the shell")
        open(self.path("shell-may-end"), "w").close()
        self.assertEqual(self.run_.wait_exit(5), 0)

    def test_delete_from_the_caller_erases_like_backspace(self):
        # The menu takes one character: only an erased "x" lets the "R" in.
        self.start()
        self.run_.caller.send("x\x7fR\r")
        self.assertEqual(self.run_.wait_exit(5), 0)


if __name__ == "__main__":
    unittest.main()
