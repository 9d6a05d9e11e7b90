"""The sysop at the local console while a caller is on.

The door runs with a PCBOARD.SYS drop file and a caller on a pseudo-terminal.
The sysop's flag keys must show on the status line and reach the drop file;
a chat must carry both sides' keys in their own colours, wrap at a word and
give the caller back its whole minutes (the clock is moved with libfaketime's
timestamp file); the exit to a shell must run the shell with the terminal in
its normal mode and leave the local screen and directory as they were; and
the return request must end the call with its message.
"""

import os
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (FAKETIME_LIBRARIES, KEYS, DoorRun, colour_of, faketime_preload,  # noqa: E402
                     make_workdir, remove_workdir, sample_config)

BOARD = "Lamplight Harbor BBS"
STATUS_ROW, STATUS_ROW_2 = 23, 24
FLAGS_COLUMN = 39         # the "(" of the flag letters
EXIT_FLAG_COLUMN = 72     # after the log-on time on the second status row
MENU_PROMPT = "Which one?"
CREDIT_OFFSET = 78


def pcboard_record(minutes=60):
    """A PCBOARD.SYS record of the older layout: a 2400 bps caller on COM1
    with graphics and no sysop flags set."""
    record = bytearray(b" " * 128)
    for offset in (0, 2, 4, 6):
        record[offset:offset + 2] = b"0 "
    record[11:12] = b"Y"
    record[13:18] = b"2400 "
    record[18:23] = b"2400 "
    record[23:25] = struct.pack("<h", 7)
    record[40:52] = b"SECRET".ljust(12)
    record[78:80] = struct.pack("<h", 0)
    record[84:109] = b"JOHN DOE".ljust(25)
    record[109:111] = struct.pack("<h", minutes)
    record[111] = 1
    record[121:125] = struct.pack("<i", 0)
    record[125:126] = b"1"
    return bytes(record)


def wait_until(condition, describe, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError("timed out: " + describe())


class PcboardCallerAtTheMenu:
    """A test case's door with the PCBOARD.SYS caller, started at the menu."""

    def setUp(self):
        self.workdir = make_workdir(sample_config(drop_file="PCBOARD.SYS", title_mode="1"),
                                    {"PCBOARD.SYS": pcboard_record()})
        self.addCleanup(remove_workdir, self.workdir)

    def start(self, env=None, **door_options):
        self.run_ = DoorRun(["DOOR.CFG", "DEVICE={CALLER}"], self.workdir, env=env, with_caller=True,
                            **door_options)
        self.addCleanup(self.run_.close)
        self.run_.caller.wait_for(MENU_PROMPT)
        self.run_.local.wait_for(MENU_PROMPT)

    def path(self, name):
        return os.path.join(self.workdir, name)

    def write_shell(self, script):
        """An executable shell script in the work directory, for $SHELL."""
        shell = self.path("shell.sh")
        with open(shell, "w") as handle:
            handle.write(script)
        os.chmod(shell, 0o755)
        return shell


class SysopAtTheConsole(PcboardCallerAtTheMenu, unittest.TestCase):

    def drop_file(self):
        with open(self.path("PCBOARD.SYS"), "rb") as handle:
            return handle.read()

    def status_flags(self):
        line = self.run_.local.lines()[STATUS_ROW]
        return line[FLAGS_COLUMN:line.index(")", FLAGS_COLUMN) + 1]

    def exit_flag(self):
        return self.run_.local.lines()[STATUS_ROW_2][EXIT_FLAG_COLUMN]

    def press(self, key, shows):
        """Presses a sysop key and waits until the status line shows it."""
        self.run_.local.send(KEYS[key])
        wait_until(lambda: shows(), lambda: "after %s the status lines are:\n%s\n%s" % (
            key, *self.run_.local.lines()[STATUS_ROW:]))

    def end_with_return_request(self):
        self.run_.local.send(KEYS["F8"])
        self.run_.caller.wait_for("Sysop requested you return to %s..." % BOARD)
        self.assertEqual(self.run_.wait_exit(15), 0)

    def test_flag_keys_show_on_the_status_line_and_reach_the_drop_file(self):
        self.start()
        self.assertEqual(self.status_flags(), "()")
        self.press("F3", lambda: self.status_flags() == "(P)")
        self.press("F3", lambda: self.status_flags() == "()")
        self.press("F3", lambda: self.status_flags() == "(P)")
        self.press("F4", lambda: self.status_flags() == "(PB)")
        self.press("F7", lambda: self.status_flags() == "(PBA)")
        self.press("ALT_X", lambda: self.exit_flag() == "X")
        self.press("ALT_N", lambda: self.exit_flag() == "N")
        self.end_with_return_request()
        record = self.drop_file()
        self.assertEqual(record[0:2], b"0 ")   # screen flag untouched
        self.assertEqual(record[2:4], b"-1")   # printer
        self.assertEqual(record[4:6], b"-1")   # page bell
        self.assertEqual(record[6:8], b"-1")   # caller alarm
        self.assertEqual(record[8:9], b"N")    # sysop next, not exit after call

    def test_chat_with_both_sides_a_word_wrap_and_the_minutes_given_back(self):
        self.assertTrue(FAKETIME_LIBRARIES, "libfaketime is needed (scripts/setup-debian.sh)")
        stamp = self.path("faketime.txt")
        with open(stamp, "w") as handle:
            handle.write("+0\n")
        # The monotonic clock, which the chat's length counts on, moves too.
        self.start(env={"LD_PRELOAD": faketime_preload(), "FAKETIME_TIMESTAMP_FILE": stamp,
                        "FAKETIME_NO_CACHE": "1"})
        caller, local = self.run_.caller, self.run_.local

        local.send(KEYS["F10"])
        caller.wait_for("Hello, JOHN DOE. This is Sam Sysop.")
        caller.send("hi there")
        caller.wait_for("hi there")
        local.send(" hello")
        caller.wait_for("hi there hello")
        row, column = caller.find("hi there hello")
        self.assertEqual(colour_of(caller.cell(row, column)), "brightcyan")
        self.assertEqual(colour_of(caller.cell(row, column + len("hi there "))), "brightgreen")

        text = "the quick brown fox jumps over the lazy dog and then it runs far away into the woods"
        cut = text[:78].rindex(" ")
        caller.send("\r" + text)
        # The sysop's screen is drawn once typing pauses, so it may follow
        # the caller's a moment later.
        for terminal in (caller, local):
            terminal.wait_for("woods")
            lines = [line.rstrip() for line in terminal.lines()]
            self.assertIn(text[:cut], lines, terminal.text())
            self.assertEqual(lines[lines.index(text[:cut]) + 1], text[cut + 1:], terminal.text())

        with open(stamp, "w") as handle:
            handle.write("+150\n")  # two and a half minutes of chat
        time.sleep(0.1)
        local.send(KEYS["ESC"])
        caller.wait_for("Sysop ended chat at")
        wait_until(lambda: caller.text().rindex(MENU_PROMPT) > caller.text().index("Sysop ended chat at"),
                   lambda: "the prompt was not shown again:\n" + caller.text())
        caller.send("R\r")
        self.assertEqual(self.run_.wait_exit(15), 0)
        credit = struct.unpack("<h", self.drop_file()[CREDIT_OFFSET:CREDIT_OFFSET + 2])[0]
        self.assertEqual(credit, 2)

    def test_shell_exit_runs_the_shell_and_puts_the_screen_back(self):
        script = ("#!/bin/sh\n"
                  "echo \"$#\" > shell-arguments.txt\n"
                  "stty -a > shell-terminal.txt\n"
                  "[ -f LK40.BSV ] && echo saved > shell-saw-screen-file.txt\n"
                  "exit 0\n")
        self.start(env={"SHELL": self.write_shell(script)})
        caller, local = self.run_.caller, self.run_.local
        prompt_row = local.find(MENU_PROMPT)[0]
        before = local.lines()[:prompt_row + 1]

        local.send(KEYS["F5"])
        caller.wait_for("Sysop has exited to DOS, please wait...")
        caller.wait_for("Thank you for waiting!")
        local.wait_for("Thank you for waiting!")
        self.assertEqual(local.lines()[:prompt_row + 1], before)
        self.assertIn("Sysop has exited to DOS, please wait...", local.text())
        self.assertFalse(os.path.exists(self.path("LK40.BSV")))
        with open(self.path("shell-arguments.txt")) as handle:
            self.assertEqual(handle.read().strip(), "0")
        self.assertTrue(os.path.exists(self.path("shell-saw-screen-file.txt")))
        with open(self.path("shell-terminal.txt")) as handle:
            modes = handle.read().split()
        self.assertIn("icanon", modes)
        self.assertIn("echo", modes)

        self.end_with_return_request()

    def test_return_request_ends_the_call_with_its_message(self):
        self.start()
        self.end_with_return_request()
        self.assertIn("Sysop requested you return to %s..." % BOARD, self.run_.local.text())


if __name__ == "__main__":
    unittest.main()
