"""Faults of a running call: the door must keep answering and end cleanly.

The real binary runs with a remote caller from a PCBOARD.SYS drop file on a
pseudo-terminal and the sysop's console on another. A chat word longer than
a line must not stop the door from reading keys.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import KEYS  # noqa: E402
from test_sysop_keys import PcboardCallerAtTheMenu  # noqa: E402

CHAT_ENDED = "Sysop ended chat at"


class CallFaults(PcboardCallerAtTheMenu, unittest.TestCase):
    def test_a_chat_word_longer_than_a_line_keeps_the_chat_going(self):
        self.start()
        caller, local = self.run_.caller, self.run_.local
        local.send(KEYS["F10"])
        caller.wait_for("Hello, JOHN DOE. This is Sam Sysop.")
        caller.send("q" * 90)
        caller.wait_for("q" * 80)
        local.send(KEYS["ESC"])
        for terminal in (caller, local):
            terminal.wait_for(CHAT_ENDED, timeout=5)
        # The word moved off the greeting's line and the window wrapped it.
        lines = [line.rstrip() for line in local.lines()]
        wrapped = lines.index("q" * 80)
        self.assertEqual(lines[wrapped - 1], "Hello, JOHN DOE. This is Sam Sysop.")
        self.assertEqual(lines[wrapped + 1], "q" * 10)
        self.run_.local.send(KEYS["F8"])
        self.assertEqual(self.run_.wait_exit(5), 0)


if __name__ == "__main__":
    unittest.main()
