"""The caller's time under a moved clock.

The real binary runs under libfaketime with a remote caller from a DOOR.SYS
waiting at the menu; the test moves the door's wall clock through the
timestamp file. A caller with 6 minutes left must be warned at 5, 3 and 1
minutes (with the bell, on both screens), see "Sorry, but your time is up!"
at 0 and be sent back to the board with status 0 and the drop file written
back with no time left; the status line's Timeleft follows every step. A
call that starts at 23:58 with 10 minutes keeps its true minutes after
midnight and is not ended early.
"""

import calendar
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import DoorRun, FakeClock, make_workdir, remove_workdir, sample_config, wait_until  # noqa: E402

STATUS_ROW, CLOCK_ROW = 23, 24
MENU_PROMPT = "Which one?"
BELL = b"\x07"
MINUTE = 60
SECONDS_LEFT_LINE, MINUTES_LEFT_LINE = 18, 19
TIME_UP = "Sorry, but your time is up!"


def door_sys(minutes):
    """A remote caller on COM1 at 38400 with the given minutes left."""
    lines = ["COM1:", "38400", "8", "1", "N", "Y", "N", "N", "N", "JOHN SMITH", "Cedar Hollow, KS",
             "316-555-0142", "316-555-0199", "SECRET42", "30", "17", "12/20/26", str(minutes * MINUTE),
             str(minutes), "GR", "25", "N", "1,2,3", "1", "12/31/99", "42", "Z", "3", "12", "2048",
             "9999"]
    return "".join(line + "\r\n" for line in lines)


def at(year, month, day, hour, minute, second):
    return calendar.timegm((year, month, day, hour, minute, second))


class CallersTime(unittest.TestCase):
    def start(self, minutes, clock_at):
        """The door with a caller at the menu and the clock set; twenty
        seconds into a minute, so no minute passes unless the test moves the
        clock."""
        self.workdir = make_workdir(sample_config(), {"DOOR.SYS": door_sys(minutes)})
        self.addCleanup(remove_workdir, self.workdir)
        self.clock = FakeClock(self.workdir, clock_at)
        self.run_ = DoorRun(["DOOR.CFG", "DEVICE={CALLER}"], self.workdir, env=self.clock.env(),
                            with_caller=True)
        self.addCleanup(self.run_.close)
        self.clock.door_pid = self.run_.process.pid
        self.run_.caller.wait_for("Press [ANY KEY]")
        self.run_.caller.send("x")
        self.run_.caller.wait_for(MENU_PROMPT)
        self.assert_time_left(minutes)

    def status_row(self, row=STATUS_ROW):
        return self.run_.local.lines()[row]

    def assert_time_left(self, minutes):
        shown = "Timeleft :  %d" % minutes
        wait_until(lambda: self.status_row().rstrip().endswith(shown),
                   lambda: "wanted %r; the status row shows:\n%s" % (shown, self.status_row()))

    def keep_typing(self):
        """A key and its erasure from the caller, as a caller who is still
        there would type: it keeps the keyboard's inactivity limit away."""
        caller = self.run_.caller
        heard_before = len(caller.bytes_seen())
        caller.send("x")
        wait_until(lambda: b"x" in caller.bytes_seen()[heard_before:], lambda: "no echo of the key")
        caller.send("\b")

    def move_clock(self, seconds, warning, minutes_left):
        """Moves the clock on; the warning, rung in, must reach both screens
        and the status line the new minutes."""
        heard_before = len(self.run_.caller.bytes_seen())
        self.clock.advance(seconds)
        for screen in (self.run_.caller, self.run_.local):
            screen.wait_for(warning)
        self.assertIn(BELL, self.run_.caller.bytes_seen()[heard_before:])
        if minutes_left is not None:
            self.assert_time_left(minutes_left)

    def drop_file_lines(self):
        with open(os.path.join(self.workdir, "DOOR.SYS"), "rb") as handle:
            return handle.read().decode("cp437").split("\r\n")

    def test_warnings_at_5_3_and_1_minutes_then_time_up(self):
        self.start(6, at(2026, 12, 22, 10, 0, 20))
        self.assertNotIn("remaining", self.run_.caller.text())
        self.move_clock(MINUTE, "You have 5 minutes remaining.", 5)
        self.move_clock(2 * MINUTE, "You have 3 minutes remaining.", 3)
        self.keep_typing()
        self.move_clock(2 * MINUTE, "You have 1 minute remaining.", 1)
        self.move_clock(MINUTE, TIME_UP, None)
        self.assertEqual(self.run_.wait_exit(), 0)
        for warning in ("You have 5 minutes remaining.", "You have 3 minutes remaining.",
                        "You have 1 minute remaining.", TIME_UP):
            self.assertEqual(self.run_.caller.text().count(warning), 1, self.run_.caller.text())
        lines = self.drop_file_lines()
        self.assertEqual(lines[SECONDS_LEFT_LINE - 1], " 0 ")
        self.assertEqual(lines[MINUTES_LEFT_LINE - 1], " 0 ")
        self.assertEqual(lines[9], "JOHN SMITH")

    def test_a_call_across_midnight_keeps_its_true_minutes(self):
        self.start(10, at(2026, 12, 22, 23, 58, 20))
        self.clock.advance(3 * MINUTE)
        wait_until(lambda: "00:01" in self.status_row(CLOCK_ROW),
                   lambda: "the clock did not pass midnight:\n" + self.status_row(CLOCK_ROW))
        self.assert_time_left(7)
        self.assertIsNone(self.run_.process.poll(), "the call was ended at midnight")
        self.assertNotIn(TIME_UP, self.run_.caller.text())
        # The count goes on from the true minutes: the 5-minute warning comes
        # two minutes later.
        self.keep_typing()
        self.move_clock(2 * MINUTE, "You have 5 minutes remaining.", 5)
        self.run_.caller.send("R\r")
        self.assertEqual(self.run_.wait_exit(), 0)
        lines = self.drop_file_lines()
        self.assertEqual(lines[SECONDS_LEFT_LINE - 1], " 300 ")
        self.assertEqual(lines[MINUTES_LEFT_LINE - 1], " 5 ")


if __name__ == "__main__":
    unittest.main()
