"""The catalog driven through the real binary in local mode.

The sysop adds boards (with the add-mode defaults and the re-asks of the
required fields), looks at the short list and the extended view (paging,
"N" and "C"), deletes one, changes one, makes the lists and quits; Harrow.DAT
and both text lists must then hold exactly the expected bytes. Errors must
be logged in BBSERROR.LOG with their code, step and message, and eight
doors adding at the same moment must leave eight whole, distinct records.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import pyte  # noqa: E402

from harness import (DoorRun, colour_of, log_on_locally, make_workdir, remove_workdir,  # noqa: E402
                     sample_config)

BOARD = "Lamplight Harbor BBS"
FULL_PROMPT = "Which one? <A S E D M C W R>"
MORE_PROMPT = "More [Y]es, [N]o, [C]ontinous?"
PRESS_PROMPT = "Press [ANY KEY] to continue:"
RULE = b"\xc4" * 79
SCREEN_RULE = "\u2500" * 79
CRLF = b"\r\n"
ESC = b"\x1b"

# Field widths in the stored order; the node count is a 16-bit integer.
FIELDS = [("name", 25), ("phone", 15), ("sysop", 15), ("storage", 5), ("network", 15),
          ("nodes", 2), ("hours", 10), ("baud", 6), ("type", 5), ("location", 30),
          ("comments", 50), ("entered", 20)]
RECORD_SIZE = 198


def understand_scrolling():
    """ncurses scrolls the main window with SU and SD (CSI n S, CSI n T)
    inside its scroll region; pyte knows neither, and its screen would drift
    from the terminal's once the catalog's lists scroll."""
    def scroll(self, count, edge, step):
        top, bottom = self.margins or (0, self.lines - 1)
        saved = (self.cursor.x, self.cursor.y)
        self.cursor.y = bottom if edge == "bottom" else top
        for _ in range(max(count or 1, 1)):
            step(self)
        self.cursor.x, self.cursor.y = saved

    def scroll_up(self, count=1, *rest, **kwargs):
        scroll(self, count, "bottom", pyte.Screen.index)

    def scroll_down(self, count=1, *rest, **kwargs):
        scroll(self, count, "top", pyte.Screen.reverse_index)

    pyte.Screen.scroll_up = scroll_up
    pyte.Screen.scroll_down = scroll_down
    streams = [pyte.Stream]
    while streams:
        stream = streams.pop()
        streams.extend(stream.__subclasses__())
        stream.csi = dict(stream.csi, S="scroll_up", T="scroll_down")


understand_scrolling()


def record(**values):
    data = b""
    for name, width in FIELDS:
        if name == "nodes":
            data += int(values.get(name, 0)).to_bytes(2, "little", signed=True)
        else:
            data += values.get(name, "").encode("cp437")[:width].ljust(width, b" ")
    assert len(data) == RECORD_SIZE
    return data


def entry(name, **values):
    fields = dict(name=name, phone="(555)010-7392", sysop="Dale Orton", storage="60m",
                  network="2208/4", nodes=2, hours="24 Hour", baud="9600U", type="PCB",
                  location="Cedar Hollow, KS", comments="GIFs", entered="SOMEONE ELSE")
    fields.update(values)
    return fields


def list_line(fields):
    def field(name, width):
        return fields[name].encode("cp437").ljust(width, b" ")
    return (field("name", 25) + b" " + field("sysop", 15) + b"  " + field("hours", 10) + b"   " +
            field("type", 5) + b"   " + field("phone", 15))


def answers(*texts):
    return "".join(text + "\r" for text in texts)


def read_bytes(path):
    with open(path, "rb") as handle:
        return handle.read()


def wait_until(condition, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return False


class Catalog(unittest.TestCase):
    def start(self, config=None, files=None):
        self.directory = make_workdir(config or sample_config(title_mode="1"), files)
        self.addCleanup(remove_workdir, self.directory)
        run = DoorRun(["DOOR.CFG", "LOCAL"], self.directory)
        self.addCleanup(run.close)
        log_on_locally(run)
        return run

    def path(self, name):
        return os.path.join(self.directory, name)

    def finish(self, run):
        self.assertEqual(run.wait_exit(), 0)

    def test_add_view_delete_change_make_and_quit(self):
        run = self.start()
        screen = run.local
        screen.wait_for(FULL_PROMPT)
        # Enter at phone, type and location asks again; Enter at network,
        # nodes, hours, baud and comments takes the default.
        screen.send("a\r" + answers("Cobaltfern BBS", "", "(555)010-7392", "Dale Orton", "60m",
                                    "", "", "SLBBS", "", "", "", "", "Cedar Hollow, KS", "", ""))
        screen.wait_for(FULL_PROMPT)
        screen.send("A\r" + answers(BOARD, "(555)010-2000", "Sam Sysop", "1.2g", "2208/4", "PCB",
                                    "20", "5p to 11p", "9600U", "Harbor Town, KS",
                                    "mail sysop@example.org", ""))
        screen.send("A\r" + answers("Gone Board", "(555)010-3000", "Someone", "10m", "", "QBBS",
                                    "2.5", "", "", "Nowhere", "", ""))
        screen.send("S\r")
        screen.wait_for("Gone Board")
        screen.wait_for(PRESS_PROMPT)
        row = next(r for r, line in enumerate(screen.lines()) if line.startswith("Cobaltfern BBS"))
        self.assertEqual(screen.lines()[row].rstrip(),
                         "Cobaltfern BBS            Dale Orton       24 Hour      SLBBS   (555)010-7392")
        self.assertEqual(colour_of(screen.cell(row, 0)), "brightcyan")
        self.assertEqual(screen.lines()[row - 1], SCREEN_RULE + " ")
        self.assertIn("mail sysop@example.org", self.extended_view(screen))

        screen.send("D\r" "3\r" "Y\r")
        screen.send("C\r" "1\r" "Y\r" + answers("", "", "", "", "", "", "", "5p to 11p", "", "", "",
                                               "", ""))
        screen.send("M\r" "Q\r")
        self.finish(run)

        cobaltfern = dict(name="Cobaltfern BBS", phone="(555)010-7392", sysop="Dale Orton",
                          storage="60m", network="", nodes=1, hours="5p to 11p", baud="2400",
                          type="SLBBS", location="Cedar Hollow, KS", comments="",
                          entered="JANE CALLER")
        host = dict(name=BOARD, phone="(555)010-2000", sysop="Sam Sysop", storage="1.2g",
                    network="2208/4", nodes=20, hours="5p to 11p", baud="9600U", type="PCB",
                    location="Harbor Town, KS", comments="mail sysop@example.org",
                    entered="JANE CALLER")
        self.assertEqual(read_bytes(self.path("Harrow.DAT")),
                         record(**cobaltfern) + record(**host) + record(entered="JANE CALLER"))

        header = (b"BBS Name                  SysOp            Hours        Type    Phone Number")
        self.assertEqual(read_bytes(self.path("BBSLIST.TXT")), CRLF.join([
            b"Boards our callers know", b"Updated after every change", b" ", header, RULE,
            list_line(cobaltfern), list_line(host), RULE, b"Harrowfile   Ver1.2"]) + CRLF)
        blanks = b" " * 79
        self.assertEqual(read_bytes(self.path("BBSLIST.ANS")), CRLF.join([
            blanks, ESC + b"[1;37;40mBoards our callers know",
            ESC + b"[1;33;40mUpdated after every change", blanks,
            ESC + b"[1;32;40m" + header + b"   ", ESC + b"[1;34;40m" + RULE,
            ESC + b"[1;36;40m" + list_line(cobaltfern), ESC + b"[1;31;40m" + list_line(host),
            ESC + b"[1;34;40m" + RULE, ESC + b"[1;35;40mHarrowfile   Ver1.2" + ESC + b"[0m",
            blanks]) + CRLF)

    def extended_view(self, screen):
        """Shows the extended view (three entries: one pause after the
        second) and returns its text."""
        screen.send(" ")
        screen.wait_for(FULL_PROMPT)
        screen.send("E\r")
        screen.wait_for(MORE_PROMPT)
        shown = screen.text()
        screen.send("C")
        screen.wait_for(PRESS_PROMPT)
        shown += screen.text()
        screen.send(" ")
        screen.wait_for(FULL_PROMPT)
        return shown

    def test_short_list_pages_after_fourteen_entries(self):
        boards = b"".join(record(**entry("Board %02d" % n)) for n in range(1, 16))
        run = self.start(files={"Harrow.DAT": boards})
        screen = run.local
        screen.wait_for(FULL_PROMPT)
        screen.send("S\r")
        screen.wait_for(MORE_PROMPT)
        self.assertIn("Board 14", screen.text())
        self.assertNotIn("Board 15", screen.text())
        screen.send("y")
        screen.wait_for(PRESS_PROMPT)
        self.assertIn("Board 15", screen.text())
        self.assertNotIn(MORE_PROMPT, screen.text())
        screen.send(" ")
        screen.wait_for(FULL_PROMPT)
        screen.send("W\r")
        screen.wait_for(MORE_PROMPT)
        screen.send("n")
        screen.wait_for(PRESS_PROMPT)
        lines = screen.lines()
        closing = max(r for r, line in enumerate(lines) if line.startswith(SCREEN_RULE))
        self.assertTrue(lines[closing - 1].startswith("Board 14"), lines[closing - 1])
        self.assertNotIn("Board 15", screen.text())
        screen.send(" ")
        screen.wait_for(FULL_PROMPT)
        screen.send("Q\r")
        self.finish(run)

    def test_incomplete_configuration_is_logged_at_step_one(self):
        run = self.start(config=sample_config(title_mode="1")[:8])
        run.local.wait_for("ERROR in Harrowfile processing - Harrow.CFG NOT COMPLETE")
        self.finish(run)
        log = read_bytes(self.path("BBSERROR.LOG")).split(CRLF)
        self.assertEqual(log[0], b"-" * 30 + b"  ")
        self.assertRegex(log[1], rb"^\d\d-\d\d-\d{4}    \d\d:\d\d:\d\d$")
        self.assertEqual(log[2:6], [b"ERROR 62 AT LINE 1 ", b"Harrow.CFG NOT COMPLETE",
                                    b"VERSION     = 1.2", b""])
        run.local.wait_for("Error in Harrowfile")

    def test_list_in_a_missing_directory_is_logged_at_step_seventy(self):
        config = sample_config(title_mode="1")
        config[4] = "NOSUCHDIR/BBSLIST.TXT"
        run = self.start(config=config)
        run.local.wait_for(FULL_PROMPT)
        run.local.send("M\r")
        run.local.wait_for("PATH ERROR CREATING BBS LIST")
        self.finish(run)
        log = read_bytes(self.path("BBSERROR.LOG")).split(CRLF)
        self.assertEqual(log[2:4], [b"ERROR 76 AT LINE 70 ", b"PATH ERROR CREATING BBS LIST"])

    def test_eight_doors_adding_at_the_same_moment_each_write_their_own_record(self):
        self.directory = make_workdir(sample_config(title_mode="1"))
        self.addCleanup(remove_workdir, self.directory)
        runs = []
        for node in range(1, 9):
            run = DoorRun(["DOOR.CFG", "LOCAL"], self.directory)
            self.addCleanup(run.close)
            runs.append(run)
            run.local.send("Caller %d\rn\r" % node)
            run.local.send("A\r" + answers("Node %d" % node, "(555)010-000%d" % node, "Sysop",
                                           "60m", "", "PCB", "", "", "", "Somewhere"))
        for run in runs:
            run.local.wait_for("Special Comments?")
        for node, run in enumerate(runs, 1):
            run.local.send("comment %d\r\r" % node)
        for run in runs:
            run.local.wait_for(FULL_PROMPT)
            run.local.send("Q\r")
        for run in runs:
            self.assertEqual(run.wait_exit(), 0)
        data = read_bytes(self.path("Harrow.DAT"))
        self.assertEqual(len(data), 8 * RECORD_SIZE)
        names = set()
        for n in range(8):
            one = data[n * RECORD_SIZE:(n + 1) * RECORD_SIZE]
            name = one[:25].rstrip().decode()
            names.add(name)
            self.assertEqual(one[128:178].rstrip().decode(), "comment " + name.split()[1])
        self.assertEqual(names, {"Node %d" % n for n in range(1, 9)})
        self.assertTrue(wait_until(lambda: all(not f.endswith(".tmp")
                                               for f in os.listdir(self.directory))))


if __name__ == "__main__":
    unittest.main()
