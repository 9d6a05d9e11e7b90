"""The door started from the drop files that real boards write.

Every DOOR.SYS, DORINFO, CALLINFO.BBS and PCBOARD.SYS file that two boards'
own code wrote (tests/doorkit/drop_files/fixtures/peer) starts the real
binary: a remote caller on a pseudo-terminal named with DEVICE=, a local one
at the console. The caller's name and minutes must show on the status line
as the file gives them, R must end the door with status 0, and the file must
come back as the layouts write it: the values the door keeps in their
fields and widths, the board's own lines and bytes unchanged, CR LF line
ends. A name holding a comma must not move the values after it. The clock is
held in the middle of a minute so that the minutes written back are those
the file gave.
"""

import calendar
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (SOURCE, DoorRun, FakeClock, make_workdir, remove_workdir,  # noqa: E402
                     sample_config, wait_until)

PEER = os.path.join(SOURCE, "tests", "doorkit", "drop_files", "fixtures", "peer")
# Five seconds into a minute of the boards' own run: no minute passes while
# the door runs, so the minutes left stay as the file gave them.
START = calendar.timegm((2026, 12, 22, 9, 44, 5))
STATUS_ROW = 23
NAME_COLUMN = 2  # after the node number's two columns
MENU_PROMPT = "Which one?"
LOCAL = "Local"


def peer(path):
    with open(os.path.join(PEER, path), "rb") as handle:
        return handle.read()


def text_lines(content):
    """The lines of a text drop file, CR LF or bare LF ended."""
    lines = content.decode("cp437").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return [line[:-1] if line.endswith("\r") else line for line in lines]


def crlf_file(lines):
    return "".join(line + "\r\n" for line in lines).encode("cp437")


def number(text):
    """The numeric value at the start of a line; none is 0."""
    text = text.strip()
    digits = len(text) - len(text.lstrip("+-"))
    while digits < len(text) and text[digits].isdigit():
        digits += 1
    try:
        return int(text[:digits])
    except ValueError:
        return 0


def print_form(value):
    """A number as the door writes it: sign or blank, digits, blank."""
    return ("-" if value < 0 else " ") + str(abs(value)) + " "


def fixed(text, width):
    return text[:width].ljust(width)


def door_sys_written(original, minutes):
    """A DOOR.SYS after the write-back, from the board's file."""
    line = [None] + text_lines(original)
    data_bits = number(line[3])
    yes_no = ["Y" if line[n].strip() == "Y" else "N" for n in range(6, 10)]
    graphics = "GR" if line[20].strip() == "GR" else ("7E" if data_bits == 7 else "NG")
    written = [line[1].strip(), print_form(number(line[2])), print_form(data_bits),
               print_form(number(line[4])), line[5].strip()] + yes_no + [
        line[10].strip(), fixed(line[11], 24), fixed(line[12].strip(), 13),
        fixed(line[13].strip(), 13), fixed(line[14].strip(), 12), print_form(number(line[15])),
        print_form(number(line[16])), fixed(line[17].strip(), 20), print_form(minutes * 60),
        print_form(minutes), graphics, print_form(number(line[21])), fixed(line[22].strip(), 1),
        fixed(line[23].strip(), 50), print_form(number(line[24])), fixed(line[25].strip(), 10),
        print_form(number(line[26])), fixed(line[27].strip(), 5)]
    written += [print_form(number(line[n])) for n in range(28, 32)]
    return crlf_file(written + line[32:])


def callinfo_written(original, minutes, local):
    """A CALLINFO.BBS after the write-back, from the board's file."""
    line = [None] + text_lines(original)

    def numbers(first, last):
        return [print_form(number(line[n])) for n in range(first, last + 1)]

    written = [line[1].strip(), print_form(number(line[2])), fixed(line[3], 24),
               print_form(number(line[4])), print_form(minutes),
               "COLOR" if line[6].strip() == "COLOR" else "MONO", fixed(line[7].strip(), 12)]
    written += numbers(8, 9) + [fixed(line[10].strip(), 5), line[11], fixed(line[12].strip(), 50)]
    written += numbers(13, 16) + [
        fixed(line[17].strip(), 13), fixed(line[18].strip(), 20),
        "NOVICE" if line[19].strip() == "NOVICE" else "EXPERT", fixed(line[20].strip(), 5),
        fixed(line[21].strip(), 10)]
    written += numbers(22, 26) + [" 7" if line[27].strip() == "7" else " 8",
                                  "LOCAL" if local else "REMOTE", line[29]]
    return crlf_file(written + line[30:])


def dorinfo_written(original, minutes):
    """A DORINFO file after the write-back, from the board's file."""
    line = [None] + text_lines(original)
    written = line[1:6] + [print_form(number(line[6])), line[7], line[8], fixed(line[9], 24),
                           print_form(number(line[10])), print_form(number(line[11])),
                           print_form(minutes)]
    return crlf_file(written + line[13:])


def flag_text(field):
    """A PCBOARD.SYS flag as written back: the value without a leading blank."""
    return ("-1" if number(field.decode()) == -1 else "0 ").encode()


def pcboard_written(original):
    """A PCBOARD.SYS after the write-back: the four flags rewritten, the
    sysop-next byte blank (neither flag set), every other byte as read."""
    record = bytearray(original)
    for offset in (0, 2, 4, 6):
        record[offset:offset + 2] = flag_text(original[offset:offset + 2])
    record[8:9] = b" "
    return bytes(record)


def built(layout, original, minutes, local):
    if layout == "DOORSYS":
        return door_sys_written(original, minutes)
    if layout == "WILDCAT":
        return callinfo_written(original, minutes, local)
    if layout == "RBBS":
        return dorinfo_written(original, minutes)
    return pcboard_written(original)


# (file under the peer fixtures, DOOR.CFG line 1, type switch, layout,
#  speed on the status line, name on the status line, minutes left)
DOOR_SYS = [
    # 57600, which this board always writes, on the caller's pseudo-terminal.
    ("enigma/john_smith/DOOR.SYS", "DOOR.SYS", None, "DOORSYS", "57600", "John Smith", 256),
    ("enigma/merlin_sysop/DOOR.SYS", "DOOR.SYS", None, "DOORSYS", "57600", "Merlin", 256),
    ("enigma/obrien_pat/DOOR.SYS", "DOOR.SYS", None, "DOORSYS", "57600", "Patrick O'Brien", 256),
    ("wwiv/john_smith/door.sys", "door.sys", "DOORSYS", "DOORSYS", "38400", "John Smith", 45),
    ("wwiv/merlin_sysop/door.sys", "door.sys", "DOORSYS", "DOORSYS", LOCAL, "Merlin", 90),
    ("wwiv/obrien_pat/door.sys", "door.sys", "DOORSYS", "DOORSYS", "9600", "Patrick O'Brien", 7),
]
DORINFO = [
    # This board writes the user name into both name lines.
    ("enigma/john_smith/DORINFO2.DEF", "DORINFO2.DEF", None, "RBBS", "57600", "JSmith JSmith", 546),
    ("enigma/merlin_sysop/DORINFO1.DEF", "DORINFO1.DEF", None, "RBBS", "57600", "Merlin Merlin", 546),
    ("enigma/obrien_pat/DORINFOq.DEF", "DORINFOq.DEF", None, "RBBS", "57600", "O'Brien, O'Brien,", 546),
    # Named in capitals as a sysop would: the type follows from the name and
    # the lower-case file on disk is found.
    ("wwiv/john_smith/dorinfo1.def", "DORINFO1.DEF", None, "RBBS", "38400", "John Smith", 45),
    ("wwiv/merlin_sysop/dorinfo1.def", "DORINFO1.DEF", None, "RBBS", LOCAL, "Merlin ", 90),
    ("wwiv/obrien_pat/dorinfo1.def", "DORINFO1.DEF", None, "RBBS", "9600", "Patrick O'Brien", 7),
]
CALLINFO = [
    # Speed code 3 stands for 9600, whatever the caller's real speed.
    ("wwiv/john_smith/callinfo.bbs", "callinfo.bbs", "WILDCAT", "WILDCAT", "9600", "John Smith", 45),
    ("wwiv/merlin_sysop/callinfo.bbs", "callinfo.bbs", "WILDCAT", "WILDCAT", LOCAL, "Merlin", 90),
    ("wwiv/obrien_pat/callinfo.bbs", "callinfo.bbs", "WILDCAT", "WILDCAT", "9600", "Patrick O'Brien", 7),
]
PCBOARD = [
    # This board writes seconds where the record holds minutes.
    ("wwiv/john_smith/pcboard.sys", "PCBOARD.SYS", None, "PCB14", "38400", "JSMITH", 2790),
    ("wwiv/merlin_sysop/pcboard.sys", "PCBOARD.SYS", None, "PCB14", LOCAL, "MERLIN", 5490),
    ("wwiv/obrien_pat/pcboard.sys", "PCBOARD.SYS", None, "PCB14", "9600", "O'BRIEN, PAT", 510),
]

COMMA_NAME = "O'Brien, Pat"
COMMA_DOOR_SYS = crlf_file([
    "COM1:", "38400", "8", "27", "N", "Y", "N", "Y", "N", COMMA_NAME, "Coeur d'Alene, ID",
    "208-555-0117", "208-555-0199", "SHAMROCK", "10", "3", "12/21/26", "2220", "37", "NG", "24",
    "Y", "1,2,3", "2", "12/31/99", "317", "Z", "4", "1", "10240", "9999",
    "11/02/88", "Paddy"])
COMMA_CALLINFO = crlf_file([
    COMMA_NAME, "3", "Coeur d'Alene, ID", "10", "37", "MONO", "SHAMROCK", "317", "585", "09:45",
    "0", "ABCD", "0", "0", "9999", "10240", "208-555-0117", "12/21/26 00:01", "NOVICE", "Z",
    "12/21/26", "3", "24", "1", "4", "1", "8N1", "REMOTE", "1", "11/02/88", "9600"])


class DropFilesFromBoards(unittest.TestCase):
    def run_door(self, file_name, content, config_line, switch, shows):
        """Starts the door on the drop file, waits at the menu until the
        local status row shows the speed, the name and the minutes left
        (speed, name, minutes), leaves with R and gives the file as written
        back."""
        speed, name, minutes = shows
        remote = speed != LOCAL
        workdir = make_workdir(sample_config(drop_file=config_line), {file_name: content})
        self.addCleanup(remove_workdir, workdir)
        clock = FakeClock(workdir, START)
        args = ["DOOR.CFG"] + ([switch] if switch else []) + (["DEVICE={CALLER}"] if remote else [])
        run = DoorRun(args, workdir, env=clock.env(), with_caller=remote)
        self.addCleanup(run.close)
        caller = run.caller if remote else run.local
        caller.wait_for("Press [ANY KEY]")
        caller.send("x")
        caller.wait_for(MENU_PROMPT)
        run.local.wait_for(MENU_PROMPT)
        status = lambda: run.local.lines()[STATUS_ROW]
        wait_until(lambda: status()[NAME_COLUMN:].startswith(" (%s) %s" % (speed, name))
                   and "Timeleft : %s" % print_form(minutes).rstrip() in status(),
                   lambda: "the status row shows:\n" + status())
        caller.send("R\r")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(sorted(os.listdir(workdir)), sorted(["DOOR.CFG", file_name, "faketime.txt"]),
                         "the write-back made another file")
        with open(os.path.join(workdir, file_name), "rb") as handle:
            return handle.read()

    def start_each(self, table):
        for path, config_line, switch, layout, speed, name, minutes in table:
            with self.subTest(path=path):
                original = peer(path)
                written = self.run_door(os.path.basename(path), original, config_line, switch,
                                        (speed, name, minutes))
                self.assertEqual(written, built(layout, original, minutes, speed == LOCAL))

    def test_door_sys_files_start_the_door_and_come_back(self):
        self.start_each(DOOR_SYS)

    def test_dorinfo_files_start_the_door_and_come_back(self):
        self.start_each(DORINFO)

    def test_callinfo_files_start_the_door_and_come_back(self):
        self.start_each(CALLINFO)

    def test_pcboard_files_start_the_door_and_come_back(self):
        self.start_each(PCBOARD)

    def test_a_comma_in_the_name_moves_no_later_value(self):
        # (file, speed shown, the name's line)
        for file_name, content, layout, speed, name_line in (
                ("DOOR.SYS", COMMA_DOOR_SYS, "DOORSYS", "38400", 10),
                ("CALLINFO.BBS", COMMA_CALLINFO, "WILDCAT", "9600", 1)):
            with self.subTest(file=file_name):
                # The speed, the minutes and, through the write-back, every
                # other value come from the lines the layout names.
                written = self.run_door(file_name, content, file_name, None, (speed, COMMA_NAME, 37))
                self.assertEqual(written, built(layout, content, 37, local=False))
                self.assertEqual(text_lines(written)[name_line - 1], COMMA_NAME)


if __name__ == "__main__":
    unittest.main()
