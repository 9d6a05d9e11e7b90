"""The door started by the sysop at the keyboard.

The real binary runs with its console on a pseudo-terminal that pyte
renders. The sysop answers the two log-on questions, sees the title screen
and the main menu with their texts centred and coloured, chooses a view with
a lower-case key, is asked again after an unknown key without the menu being
drawn again, and leaves with R: the sign-off lines stay on the terminal and
the exit status is 0. With title mode 1 there is no title screen and the
sign-off lines are blank.
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import DoorRun, SOURCE, colour_of, make_workdir, remove_workdir, sample_config  # noqa: E402

BOARD = "Lamplight Harbor BBS"
FULL_PROMPT = "Which one? <A S E D M C W R>"
RULE_40 = "\u2500" * 40
MENU_LINES = [
    "                         A   -   Add to BBS catalog",
    "                         S   -   View Short BBS catalog",
    "                         E   -   View Extended BBS catalog",
    "                         D   -   Delete BBS from catalog",
    "                         M   -   Make text file list",
    "                         C   -   Change a BBS entry",
    "                         W   -   Who made entrys",
    "                         R   -   Return to BBS",
]


def prompt_rows(screen):
    return [row for row, line in enumerate(screen.lines()) if FULL_PROMPT in line]


def wait_until(condition, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and not condition():
        time.sleep(0.02)


def centred_column(text):
    """Where a centred text starts, counting columns from 0."""
    return (80 - len(text)) // 2 - 1


class LocalMenu(unittest.TestCase):
    def start(self, directory, arguments=("door.cfg", "local")):
        self.run_ = DoorRun(list(arguments), directory)
        self.addCleanup(self.run_.close)
        screen = self.run_.local
        screen.wait_for("Please enter your full complete name? ")
        screen.send("Jane Caller\r")
        screen.wait_for("Do you want ANSI graphics (Y/N)? ")
        screen.send("n\r")
        return screen

    def assert_centred(self, screen, row, text, colour):
        column = centred_column(text)
        self.assertEqual(screen.lines()[row][column:column + len(text)], text)
        self.assertEqual(screen.lines()[row][:column].strip(), "")
        self.assertEqual(colour_of(screen.cell(row, column)), colour, text)

    def test_title_menu_keys_and_sign_off_on_the_bundled_sample(self):
        directory = tempfile.mkdtemp(prefix="harrow-e2e-")
        self.addCleanup(shutil.rmtree, directory, True)
        shutil.copy(os.path.join(SOURCE, "sample", "DOOR.CFG"), directory)
        screen = self.start(directory)

        screen.wait_for("Press [ANY KEY] to continue:")
        self.assert_centred(screen, 5, "Harrowfile", "red")
        self.assert_centred(screen, 6, "Version 1.2", "blue")
        self.assert_centred(screen, 10, "Brought to you by", "white")
        self.assert_centred(screen, 11, BOARD, "brightbrown")
        screen.send(" ")

        screen.wait_for(FULL_PROMPT)
        self.assert_centred(screen, 3, RULE_40, "blue")
        for offset, line in enumerate(MENU_LINES):
            self.assertEqual(screen.lines()[4 + offset].rstrip(), line)
            self.assertEqual(colour_of(screen.cell(4 + offset, 25)), "green")
        self.assert_centred(screen, 12, RULE_40, "blue")
        self.assert_centred(screen, 15, FULL_PROMPT, "red")

        # A lower-case key chooses its operation.
        screen.send("s\r")
        screen.wait_for("BBS Name                  SysOp            Hours        Type    Phone Number")
        screen.wait_for("Press [ANY KEY] to continue:")
        screen.send(" ")
        screen.wait_for(FULL_PROMPT)

        # An unknown key is asked again on the next line; the menu stays.
        screen.send("x\r")
        wait_until(lambda: len(prompt_rows(screen)) == 2)
        self.assertEqual(prompt_rows(screen), [15, 16])
        self.assertEqual(screen.lines()[4].rstrip(), MENU_LINES[0])

        screen.send("r\r")
        self.assertEqual(self.run_.wait_exit(), 0)
        screen.wait_for("Thank you for using Harrowfile")
        screen.wait_for("               Returning to " + BOARD + " . . . .")

    def test_title_mode_one_goes_straight_to_the_menu_with_blank_sign_off(self):
        directory = make_workdir(sample_config(title_mode="1"))
        self.addCleanup(remove_workdir, directory)
        screen = self.start(directory, ("DOOR.CFG", "LOCAL"))
        screen.wait_for(FULL_PROMPT)
        self.assertNotIn("Brought to you by", screen.text())
        screen.send("q\r")
        self.assertEqual(self.run_.wait_exit(), 0)
        self.assertNotIn("Thank you", screen.text())
        self.assertNotIn("Closing Door", screen.text())


if __name__ == "__main__":
    unittest.main()
