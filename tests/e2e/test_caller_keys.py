"""What a caller's terminal sends and needs beyond plain text.

A caller with ANSI graphics gets "erase screen" and "cursor home" after every
form feed, so that terminals that take the form feed as a line feed clear
too; a caller without graphics gets the form feed alone. The cursor keys,
Home, Delete and the function keys a caller presses while adding a board
leave the record as typed without them, whole sequences or one byte per
write; an Escape followed by a byte that starts no sequence, an Escape
alone, a sequence cut by Enter and a flood of sequences reach the record as
nothing but the keys around them, and never swallow the Enter.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (DoorRun, make_workdir, remove_workdir, sample_config,  # noqa: E402
                     wait_until)

BOARD = "Lamplight Harbor BBS"
MENU_PROMPT = "Which one? <A S E R>"
FORM_FEED = b"\x0c"
CLEAR_AND_HOME = b"\x1b[2J\x1b[H"

ESC = b"\x1b"
UP, DOWN, RIGHT, LEFT = b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D"
HOME, DELETE, END = b"\x1b[1~", b"\x1b[3~", b"\x1bOF"
F1, F1_OLD, F5 = b"\x1bOP", b"\x1b[11~", b"\x1b[15~"
CTRL_RIGHT = b"\x1b[1;5C"

# Field widths in the stored order; the node count is a 16-bit integer.
FIELDS = [("name", 25), ("phone", 15), ("sysop", 15), ("storage", 5), ("network", 15),
          ("nodes", 2), ("hours", 10), ("baud", 6), ("type", 5), ("location", 30),
          ("comments", 50), ("entered", 20)]


def door_sys(graphics="GR"):
    lines = ["COM1:", "38400", "8", "1", "N", "Y", "N", "N", "N", "JOHN SMITH", "Cedar Hollow, KS",
             "316-555-0142", "316-555-0199", "SECRET42", "30", "17", "12/20/26", "2700", "45",
             graphics, "25", "N", "1,2,3", "1", "12/31/99", "42", "Z", "3", "12", "2048", "9999"]
    return "".join(line + "\r\n" for line in lines)


def fields_of(record):
    values, offset = {}, 0
    for name, width in FIELDS:
        values[name] = record[offset:offset + width]
        offset += width
    return values


class Burst(bytes):
    """Bytes sent in one write even when the others go one byte at a time."""


class Shown(str):
    """Not sent: a wait until the answer's line shows this text, that is
    until the door has read everything sent before it."""


def answer_line(run, prompt):
    """The line the answer to prompt is typed on, below its field mask."""
    place = run.caller.find(prompt)
    lines = run.caller.lines()
    return lines[place[0] + 2] if place and place[0] + 2 < len(lines) else ""


# Both floods of one answer and its Enter fit the receive ring together: a
# ring that a slow door lets fill drops what comes meanwhile, as a PC's
# overrun does, and that would be the Enter.
FLOOD = Burst((UP + DOWN + F5 + CTRL_RIGHT) * 200)
# The editor's prompts with what the caller presses at each (bytes, or a
# pause in seconds between them), and the field the answer is stored in
# with what it must hold.
ANSWERS = [
    ("Name of BBS?", [b"Cobalt", UP, b"fern", HOME, b" BBS", LEFT, LEFT], "name", b"Cobaltfern BBS"),
    ("Number of BBS?", [DELETE, b"(555)010-7392", F1], "phone", b"(555)010-7392"),
    # An Escape and a byte that starts no sequence: the byte is a key.
    ("SysOp Name?", [b"Dale", ESC + b" ", b"Orton", END], "sysop", b"Dale Orton"),
    ("How many Meg/Gig?", [F1_OLD, b"60m", RIGHT], "storage", b"60m"),
    # A sequence that Enter cuts off takes nothing with it, Enter included.
    ("Network Addresses?", [b"2208/4", b"\x1b[1;"], "network", b"2208/4"),
    ("BBS Type?", [b"PCB", DOWN], "type", b"PCB"),
    ("Number of nodes?", [F5, b"2"], None, None),
    ("Hours Open?", [b"24", HOME, b" Hour"], "hours", b"24 Hour"),
    # The line takes 8192 bytes ahead of the door and, as a UART does,
    # drops what comes while that is full: the second flood follows once the
    # door has read the first, so that a door slowed by a busy machine loses
    # nothing, and the Enter still comes right after a flood.
    ("Max Baud Rate?", [FLOOD, b"9600U", Shown("9600U"), FLOOD], "baud", b"9600U"),
    # An Escape alone for longer than a sequence takes: what follows is
    # text, though it begins with the letter of an SS3 sequence.
    ("Location of BBS?", [ESC, 0.5, b"Oakland, CA"], "location", b"Oakland, CA"),
    ("Special Comments?", [b"Lots of doors", F1, UP, UP], "comments", b"Lots of doors"),
]


class CallerKeys(unittest.TestCase):
    def start(self, graphics="GR"):
        self.workdir = make_workdir(sample_config(board=BOARD), {"DOOR.SYS": door_sys(graphics)})
        self.addCleanup(remove_workdir, self.workdir)
        run = DoorRun(["DOOR.CFG", "DOORSYS", "DEVICE={CALLER}"], self.workdir, with_caller=True)
        self.addCleanup(run.close)
        run.caller.wait_for("Press [ANY KEY]")
        run.caller.send("x")
        run.caller.wait_for(MENU_PROMPT)
        return run

    def send_pieces(self, run, prompt, pieces, byte_by_byte):
        for piece in pieces:
            if isinstance(piece, float):
                time.sleep(piece)
            elif isinstance(piece, Shown):
                wait_until(lambda: piece in answer_line(run, prompt),
                           lambda: "%r typed; screen:\n%s" % (str(piece), run.caller.text()))
            elif byte_by_byte and not isinstance(piece, Burst):
                for byte in piece:
                    run.caller.send(bytes([byte]))
                    time.sleep(0.002)
            else:
                run.caller.send(piece)

    def test_every_form_feed_clears_and_homes_an_ansi_caller_only(self):
        for graphics in ("GR", "NG"):
            with self.subTest(graphics=graphics):
                run = self.start(graphics)
                # The menu is drawn again after the short list, on a cleared
                # screen.
                run.caller.send("S\r")
                run.caller.wait_for("Press [ANY KEY] to continue:")
                run.caller.send("x")
                wait_until(lambda: run.caller.bytes_seen().count(FORM_FEED) >= 3,
                           lambda: "three form feeds; seen %r" % run.caller.bytes_seen())
                run.caller.send("R\r")
                self.assertEqual(run.process.wait(timeout=10), 0)
                time.sleep(0.1)
                raw = run.caller.bytes_seen()
                feeds = raw.count(FORM_FEED)
                self.assertGreaterEqual(feeds, 3)
                if graphics == "GR":
                    self.assertEqual(raw.count(FORM_FEED + CLEAR_AND_HOME), feeds)
                else:
                    self.assertNotIn(b"[2J", raw)
                    self.assertNotIn(b"\x1b[H", raw)
                run.close()

    def test_keys_with_sequences_leave_the_record_as_typed_without_them(self):
        for byte_by_byte in (False, True):
            with self.subTest(byte_by_byte=byte_by_byte):
                run = self.start()
                run.caller.send("A\r")
                for prompt, pieces, _, _ in ANSWERS:
                    run.caller.wait_for(prompt)
                    self.send_pieces(run, prompt, pieces, byte_by_byte)
                    run.caller.send("\r")
                run.caller.wait_for("Any changes?")
                run.caller.send("N\r")
                run.caller.wait_for(MENU_PROMPT)
                with open(os.path.join(self.workdir, "Harrow.DAT"), "rb") as catalog:
                    record = catalog.read()
                self.assertEqual(len(record), 198)
                stored = fields_of(record)
                for _, _, field, expected in ANSWERS:
                    if field:
                        width = dict(FIELDS)[field]
                        self.assertEqual(stored[field], expected.ljust(width), field)
                self.assertEqual(int.from_bytes(stored["nodes"], "little"), 2)
                with open(os.path.join(self.workdir, "BBSLIST.TXT"), "rb") as listing:
                    self.assertIn(b"Cobaltfern BBS", listing.read())
                run.caller.send("R\r")
                self.assertEqual(run.process.wait(timeout=10), 0)
                run.close()


if __name__ == "__main__":
    unittest.main()
