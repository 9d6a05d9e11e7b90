"""The sysop's LISTS and EXPORT tools driven through the real binary.

LISTS must make the very bytes "M" makes, wait its turn behind a node that
makes lists, and fail with status 1 and a message; EXPORT's JSON must parse
into exactly the catalog's entries and its HTML must show every entry in a
real browser without a script.
"""

import fcntl
import html.parser
import json
import os
import pwd
import shutil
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
        account = pwd.getpwnam(user)
        command = ["setpriv", "--reuid", str(account.pw_uid), "--regid", str(account.pw_gid),
                   "--clear-groups"] + command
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


def pc_catalog():
    """Every PC character from 128 to 255 in the fields the list shows, with
    the HTML specials beside them, over entries a name can find."""
    high = bytes(range(128, 256))
    shown = [("sysop", 15), ("hours", 10), ("type", 5), ("phone", 15)]
    entries, start = [], 0
    while start < len(high):
        fields = entry("High %d <&\"" % start)
        raw = record(**fields)
        for name, width in shown:
            offset = field_offset(name)
            piece = high[start:start + width].ljust(width, b" ")
            raw = raw[:offset] + piece + raw[offset + width:]
            start += width
        entries.append(raw)
    return b"".join(entries)


def field_offset(name):
    offset = 0
    for field, width in FIELDS:
        if field == name:
            return offset
        offset += width
    raise KeyError(name)


def expected_entries(catalog):
    """The catalog's entries in use as the JSON must give them: the record
    number and every field, trimmed, as Unicode."""
    names = dict(name="BbsName", phone="PhoneNumber", sysop="SysopName", storage="StorageSize",
                 network="NetworkAddress", nodes="NodeCount", hours="HoursOpen",
                 baud="MaxBaud", type="BbsType", location="Location", comments="Comments",
                 entered="EnteredBy")
    entries = []
    for number in range(len(catalog) // 198):
        raw = catalog[number * 198:(number + 1) * 198]
        if raw[:25].strip(b" ") == b"":
            continue
        values, offset = {"record": number + 1}, 0
        for field, width in FIELDS:
            data = raw[offset:offset + width]
            offset += width
            if field == "nodes":
                values[names[field]] = int.from_bytes(data, "little", signed=True)
            else:
                text = data.replace(b"\0", b" ").replace(b"\xff", b" ").decode("cp437")
                values[names[field]] = text.strip(" ")
        entries.append(values)
    return entries


class PageText(html.parser.HTMLParser):
    """The text of a page and the tags it holds."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text, self.tags = "", []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)

    def handle_data(self, data):
        self.text += data


def page_text(markup):
    parser = PageText()
    parser.feed(markup)
    return parser


CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


class Export(SysopTool):
    CATALOGS = [("mixed", mixed_catalog()), ("PC characters", pc_catalog()), ("empty", b""),
                ("100,000 entries", big_catalog(100000))]

    def test_json_holds_exactly_the_entries(self):
        for label, catalog in self.CATALOGS:
            with self.subTest(catalog=label):
                directory = self.workdir(catalog)
                result = run_tool(directory, "EXPORT", "DOOR.CFG", "json")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(json.loads(result.stdout.decode("utf-8")),
                                 expected_entries(catalog))
                # Written to a file, through the same replacement as the lists.
                result = run_tool(directory, "export", "DOOR.CFG", "JSON", "catalog.json")
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(directory, "catalog.json"), encoding="utf-8") as handle:
                    self.assertEqual(json.load(handle), expected_entries(catalog))

    def test_html_shows_every_entry_escaped_without_script(self):
        for label, catalog in self.CATALOGS[:3]:
            with self.subTest(catalog=label):
                directory = self.workdir(catalog)
                result = run_tool(directory, "EXPORT", "DOOR.CFG", "html", "catalog.html")
                self.assertEqual(result.returncode, 0, result.stderr)
                with open(os.path.join(directory, "catalog.html"), encoding="utf-8") as handle:
                    markup = handle.read()
                page = page_text(markup)
                # Nothing fetched from elsewhere.
                for reference in ("src=", "href=", "url(", "@import"):
                    self.assertNotIn(reference, markup)
                self.assertNotIn("script", page.tags)
                self.assertEqual(set(page.tags), {"html", "head", "meta", "title", "body", "pre",
                                                  "span"})
                for expected in expected_entries(catalog):
                    self.assertIn(expected["BbsName"], page.text)
                    self.assertIn(expected["SysopName"], page.text)
                if label == "PC characters":
                    shown = "".join(page.text.split())
                    for code in range(128, 255):
                        self.assertIn(bytes([code]).decode("cp437"), shown)

    def test_html_in_a_real_browser(self):
        if CHROMIUM is None:
            self.skipTest("chromium is not installed (apt-get install chromium)")
        directory = self.workdir(mixed_catalog())
        result = run_tool(directory, "EXPORT", "DOOR.CFG", "html", "catalog.html")
        self.assertEqual(result.returncode, 0, result.stderr)
        browser = subprocess.run(
            [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--dump-dom",
             "file://" + os.path.join(directory, "catalog.html")],
            capture_output=True, timeout=120, text=True)
        dom = page_text(browser.stdout)
        self.assertIn("pre", dom.tags, browser.stderr)
        self.assertNotIn("script", dom.tags)
        for expected in expected_entries(mixed_catalog()):
            self.assertIn(expected["BbsName"], dom.text)
        self.assertIn("Tom & Jerry's <BBS>", dom.text)
        self.assertIn("René Pröst", dom.text)

    def test_failures_exit_1_and_leave_the_file(self):
        cases = [
            ("no format", ["EXPORT", "DOOR.CFG"], b"Usage"),
            ("unknown format", ["EXPORT", "DOOR.CFG", "xml"], b"Usage"),
            ("no catalog", ["EXPORT", "DOOR.CFG", "json", "out.json"], b"Harrow.DAT"),
            ("directory missing", ["EXPORT", "DOOR.CFG", "html", "gone/out.html"], b"gone/out.html"),
        ]
        for label, args, expected in cases:
            with self.subTest(label):
                directory = self.workdir(None if label == "no catalog" else mixed_catalog())
                result = run_tool(directory, *args)
                self.assertEqual(result.returncode, 1)
                self.assertIn(expected, result.stderr)
                self.assertEqual(result.stdout, b"")
        # A file the tool may not write is left alone (run as a user who
        # may read the catalog but not write the site's directory).
        directory = self.workdir(mixed_catalog())
        os.chmod(directory, 0o755)
        os.mkdir(os.path.join(directory, "site"))
        with open(os.path.join(directory, "site", "out.json"), "w") as handle:
            handle.write("old")
        os.chmod(os.path.join(directory, "site"), 0o555)
        os.chmod(os.path.join(directory, "site", "out.json"), 0o444)
        result = run_tool(directory, "EXPORT", "DOOR.CFG", "json", "site/out.json", user="nobody")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"site/out.json", result.stderr)
        with open(os.path.join(directory, "site", "out.json")) as handle:
            self.assertEqual(handle.read(), "old")


if __name__ == "__main__":
    unittest.main()
