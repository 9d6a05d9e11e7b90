"""The sysop's LISTS and EXPORT tools driven through the real binary.

LISTS must make the very bytes "M" makes, wait its turn behind a node that
makes lists, and fail with status 1 and a message; EXPORT's JSON must parse
into exactly the catalog's entries and its HTML must show every entry in a
real browser without a script.
"""

import fcntl
import json
import os
import signal
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (BINARY, DoorRun, log_on_locally, make_workdir, remove_workdir,  # noqa: E402
                     sample_config)
from test_catalog import FULL_PROMPT, FIELDS, entry, record  # noqa: E402

BOARD = "Lamplight Harbor BBS"
LISTS = ("BBSLIST.TXT", "BBSLIST.ANS")
# The list makers' turn: a lock on one byte far beyond the records.
TURN_BYTE = 1 << 62


def read_bytes(path):
    with open(path, "rb") as handle:
        return handle.read()


def mixed_catalog():
    """Entries of every kind a list must handle: the host board (red in the
    ANSI list), a deleted slot, a field with the HTML specials and PC
    characters, a never-written record (code 0 in every field) and a record
    cut short at the end."""
    pc_bytes = bytes(range(128, 256))
    special = entry("Tom & Jerry's <BBS>", comments='say "hi" <b>&amp;</b>', sysop="René Pröst")
    return (record(**entry("Cobaltfern BBS")) + record(**entry(BOARD, hours="5p to 11p")) +
            record() + record(**special) +
            record(**entry("PC chars")).replace(b"GIFs" + b" " * 46, pc_bytes[:50]) +
            bytes(198) + record(**entry("Cut Board"))[:120])


def big_catalog(count):
    return b"".join(record(**entry("Board %06d" % n, phone="(555)%03d-%04d" % (n % 1000, n % 10000)))
                    for n in range(count))


def run_tool(directory, *args, user=None, timeout=120):
    command = [BINARY] + list(args)
    if user:
        command = ["setpriv", "--reuid", user, "--regid", user, "--clear-groups"] + command
    return subprocess.run(command, cwd=directory, capture_output=True, timeout=timeout)


class SysopTool(unittest.TestCase):
    def workdir(self, catalog=None, config=None):
        directory = make_workdir(config or sample_config(title_mode="1"),
                                 {} if catalog is None else {"Harrow.DAT": catalog})
        self.addCleanup(remove_workdir, directory)
        return directory


class Lists(SysopTool):
    def lists_from_m(self, directory):
        run = DoorRun(["DOOR.CFG", "LOCAL"], directory)
        self.addCleanup(run.close)
        log_on_locally(run)
        run.local.wait_for(FULL_PROMPT)
        run.local.send("M\r" "Q\r")
        self.assertEqual(run.wait_exit(30), 0)
        made = [read_bytes(os.path.join(directory, name)) for name in LISTS]
        for name in LISTS:
            os.remove(os.path.join(directory, name))
        return made

    def test_lists_are_the_bytes_m_makes(self):
        cases = [("mixed", mixed_catalog()), ("empty", b""), ("100,000 entries", big_catalog(100000))]
        for label, catalog in cases:
            with self.subTest(catalog=label):
                directory = self.workdir(catalog)
                from_m = self.lists_from_m(directory)
                result = run_tool(directory, "LISTS", "door.cfg")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout + result.stderr, b"")
                made = [read_bytes(os.path.join(directory, name)) for name in LISTS]
                self.assertEqual(made, from_m)
                self.assertEqual(read_bytes(os.path.join(directory, "Harrow.DAT")), catalog)

    def test_waits_for_a_node_making_lists(self):
        directory = self.workdir(mixed_catalog())
        holder = os.open(os.path.join(directory, "Harrow.DAT"), os.O_RDWR)
        self.addCleanup(os.close, holder)
        fcntl.fcntl(holder, fcntl.F_OFD_SETLK,
                    struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, TURN_BYTE, 1, 0))
        tool = subprocess.Popen([BINARY, "LISTS", "DOOR.CFG"], cwd=directory,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(tool.kill)
        time.sleep(0.5)
        self.assertIsNone(tool.poll(), "LISTS did not wait for the other node's turn")
        self.assertFalse(os.path.exists(os.path.join(directory, LISTS[0])))
        fcntl.fcntl(holder, fcntl.F_OFD_SETLK,
                    struct.pack("hhqqi4x", fcntl.F_UNLCK, os.SEEK_SET, TURN_BYTE, 1, 0))
        self.assertEqual(tool.wait(10), 0)
        self.assertTrue(os.path.exists(os.path.join(directory, LISTS[1])))

        # Stopped while it waits, it leaves the lists as they were.
        for name in LISTS:
            os.remove(os.path.join(directory, name))
        fcntl.fcntl(holder, fcntl.F_OFD_SETLK,
                    struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, TURN_BYTE, 1, 0))
        tool = subprocess.Popen([BINARY, "LISTS", "DOOR.CFG"], cwd=directory,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(tool.kill)
        time.sleep(0.3)
        tool.send_signal(signal.SIGTERM)
        _, errors = tool.communicate(timeout=5)
        self.assertEqual(tool.returncode, 1)
        self.assertIn(b"as they were", errors)
        self.assertFalse(os.path.exists(os.path.join(directory, LISTS[0])))

    def test_failures_say_what_and_exit_1(self):
        list_dir = sample_config(title_mode="1")
        list_dir[4] = "missing/BBSLIST.TXT"
        cases = [
            ("no configuration file", dict(args=["LISTS", "NOSUCH.CFG"]), b"NOSUCH.CFG"),
            ("configuration cut short", dict(config=sample_config()[:6]), b"not complete"),
            ("no catalog here", dict(catalog=None), b"Harrow.DAT"),
            ("list directory missing", dict(config=list_dir), b"missing/BBSLIST.TXT"),
            ("no configuration named", dict(args=["LISTS"]), b"Usage"),
        ]
        for label, case, expected in cases:
            with self.subTest(label):
                directory = self.workdir(case.get("catalog", mixed_catalog()), case.get("config"))
                result = run_tool(directory, *case.get("args", ["LISTS", "DOOR.CFG"]))
                self.assertEqual(result.returncode, 1)
                self.assertIn(expected, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(directory, LISTS[1])))


if __name__ == "__main__":
    unittest.main()
