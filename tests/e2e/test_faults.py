"""File faults a board's machine throws at the door during a call.

A remote caller (the board's sysop) works on a catalog while: the disk
fills up under an add (a small tmpfs where the test may mount one, and
always a file-size limit, which needs no privilege); the directory is
read-only, with the catalog read-only too or with writable files in it;
the list directory is missing; a list is renamed aside and back again and
again while the lists are made; Harrow.DAT ends in the middle of a record;
the drop file is removed before the door closes; the door is killed with
SIGKILL in the middle of an add. After each, the door shows or logs what
the fault is as described, ends with status 0 wherever it could still act,
and every record written before is whole; where the fault passes (space
again, a new call after the kill), the next add is whole and in its place.

HARROW_FAULTS_SEED replays the moments of the SIGKILLs.
"""

import errno
import os
import resource
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import make_workdir, remove_workdir  # noqa: E402
from node_calls import (ANY_CHANGES, CRLF, FULL_PROMPT, PRESS_PROMPT, RECORD_SIZE, Call,  # noqa: E402
                        DropFileWrites, add_keys, board_fields, check_lists_match_catalog,
                        check_lists_whole, config_lines, initial_catalog, read_bytes, record, seeded_random,
                        write_catalog, write_config, write_drop_file)

ENTRIES = 20  # 3,960 bytes: the next record crosses the first 4,096-byte page
PAGE = 4096
TMPFS_SIZE = "256k"
FILL_CHUNK = PAGE
UNPRIVILEGED = 65534  # the usual "nobody"
KILL_ENTRIES = 20000  # list making long enough for a SIGKILL to land in it
KILL_PAUSE = 0.02
LIST_MAKINGS = 30
EARLIER_LOG_ENTRY = CRLF.join([b"-" * 30 + b"  ", b"12-01-2026    09:15:00", b"ERROR 53 AT LINE 100 ",
                               b"FILE NOT FOUND", b"VERSION     = 1.2"]) + CRLF


def log_entries(directory):
    """The error log as (error line, message line) pairs."""
    path = os.path.join(directory, "BBSERROR.LOG")
    if not os.path.exists(path):
        return []
    lines = read_bytes(path).split(CRLF)
    return [(lines[n + 2], lines[n + 3]) for n in range(0, len(lines) - 1, 5)]


def rename_aside_and_back(path, stop):
    """Until stop is set: the list renamed aside and straight back, as a
    client that replaces it by renaming does."""
    aside = path + ".old"
    while not stop.is_set():
        try:
            os.rename(path, aside)
            os.rename(aside, path)
        except FileNotFoundError:
            pass


def can_mount():
    probe = make_workdir([])
    try:
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + TMPFS_SIZE, "tmpfs", probe],
                                 capture_output=True).returncode == 0
        if mounted:
            subprocess.run(["umount", probe], check=True)
        return mounted
    except OSError:
        return False
    finally:
        remove_workdir(probe)


def fill_up(directory):
    """Writes a file until the disk has no room left."""
    with open(os.path.join(directory, "FILLER"), "wb", buffering=0) as filler:
        while True:
            try:
                filler.write(b"\0" * FILL_CHUNK)
            except OSError as full:
                if full.errno != errno.ENOSPC:
                    raise
                return


def limit_file_size(limit):
    """Run in the door's process: files may grow to limit bytes. The door
    itself takes the limit's write error as a full disk, not its signal."""
    def apply():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class Faults(unittest.TestCase):
    def setUp(self):
        self.outside = make_workdir([])
        self.addCleanup(remove_workdir, self.outside)
        os.chmod(self.outside, 0o755)
        self.entries = initial_catalog(ENTRIES)
        self.new_entry = board_fields("Fresh Board", comments="added during the fault")
        self.next_entry = board_fields("Next Board", comments="added after the fault")

    def prepare(self, directory, drop_directory=None, plain="BBSLIST.TXT", entries=None):
        """The door's files in directory; the drop file in drop_directory
        (by its full path) when that is given."""
        drop_directory = drop_directory or directory
        drop = os.path.join(drop_directory, "DOOR.SYS")
        write_drop_file(drop_directory)
        write_config(directory, "DOOR.CFG", config_lines(drop_file=drop, plain=plain))
        write_catalog(directory, self.entries if entries is None else entries)
        self.catalog_before = read_bytes(os.path.join(directory, "Harrow.DAT"))
        self.writes = DropFileWrites(drop_directory, "DOOR.SYS")
        self.addCleanup(self.writes.close)

    def start(self, directory, **options):
        call = Call(directory, **options)
        self.addCleanup(call.close)
        call.reach_menu()
        return call

    def add(self, call, fields):
        call.command(b"A\r" + add_keys(fields))

    def add_and_leave(self, directory, fields, **options):
        call = self.start(directory, **options)
        self.add(call, fields)
        call.read_until(FULL_PROMPT)
        call.command(b"R\r")
        self.assertEqual(call.wait_exit()[0], 0)

    def catalog(self, directory):
        return read_bytes(os.path.join(directory, "Harrow.DAT"))

    def assert_logged(self, directory, entry, earlier=()):
        self.assertEqual(log_entries(directory), list(earlier) + [entry])

    def assert_ended_after_error(self, call):
        status, _ = call.wait_exit()
        self.assertEqual(status, 0)
        self.assertEqual(self.writes.writes(), 1, "drop file writes")

    # -- a full disk ------------------------------------------------------

    def tmpfs_disk(self):
        """A small tmpfs as the door's directory, filled up once the
        door's files are in it; returns it and how space comes back."""
        disk = os.path.join(self.outside, "disk")
        os.mkdir(disk)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + TMPFS_SIZE, "tmpfs", disk], check=True)
        self.addCleanup(subprocess.run, ["umount", disk])
        self.prepare(disk, drop_directory=self.outside)
        # Room in the log's own page for the entry the error adds.
        with open(os.path.join(disk, "BBSERROR.LOG"), "wb") as log:
            log.write(EARLIER_LOG_ENTRY)
        fill_up(disk)
        return disk, {}, lambda: os.remove(os.path.join(disk, "FILLER"))

    def size_limited_disk(self):
        disk = os.path.join(self.outside, "limited")
        os.mkdir(disk)
        self.prepare(disk, drop_directory=self.outside)
        with open(os.path.join(disk, "BBSERROR.LOG"), "wb") as log:
            log.write(EARLIER_LOG_ENTRY)
        return disk, {"preexec": limit_file_size(PAGE)}, lambda: None

    def test_full_disk_during_an_add_logs_disk_full_and_leaves_whole_records(self):
        disks = [("file-size limit", self.size_limited_disk)]
        if can_mount():
            disks.append(("tmpfs", self.tmpfs_disk))
        for name, make_disk in disks:
            with self.subTest(disk=name):
                disk, options, make_room = make_disk()
                call = self.start(disk, **options)
                self.add(call, self.new_entry)
                self.assert_ended_after_error(call)
                earlier = [(b"ERROR 53 AT LINE 100 ", b"FILE NOT FOUND")]
                self.assert_logged(disk, (b"ERROR 61 AT LINE 60 ", b"DISK FULL"), earlier)
                self.assertEqual(self.catalog(disk), self.catalog_before, "a failed add leaves the catalog as it was")

                make_room()
                self.add_and_leave(disk, self.next_entry)
                self.assertEqual(self.catalog(disk), self.catalog_before + record(**self.next_entry))
                check_lists_match_catalog(disk)

    # -- a read-only directory --------------------------------------------

    def read_only(self, directory, writable_files=()):
        """Takes away the right to write in the directory (for a door run as
        another user when the test runs as root, who may write anyway)."""
        for name in os.listdir(directory):
            os.chmod(os.path.join(directory, name), 0o666 if name in writable_files else 0o444)
        os.chmod(directory, 0o555)
        self.addCleanup(os.chmod, directory, 0o755)
        return {"user": UNPRIVILEGED} if os.geteuid() == 0 else {}

    def test_read_only_catalog_in_a_read_only_directory_is_reported_as_write_protected(self):
        directory = os.path.join(self.outside, "catalog")
        os.mkdir(directory)
        drops = os.path.join(self.outside, "drops")
        os.mkdir(drops)
        self.prepare(directory, drop_directory=drops)
        open(os.path.join(directory, "BBSERROR.LOG"), "wb").close()
        os.chmod(os.path.join(drops, "DOOR.SYS"), 0o666)
        os.chmod(drops, 0o777)
        options = self.read_only(directory, writable_files=("BBSERROR.LOG",))
        call = self.start(directory, **options)
        self.add(call, self.new_entry)
        self.assert_ended_after_error(call)
        [(error, message)] = log_entries(directory)
        self.assertRegex(error, rb"^ERROR 70 AT LINE \d+ $")
        self.assertEqual(message, b"DISK IS WRITE PROTECTED")
        self.assertEqual(self.catalog(directory), self.catalog_before)

    def test_writable_files_in_a_read_only_directory_are_written_in_place(self):
        directory = os.path.join(self.outside, "catalog")
        os.mkdir(directory)
        self.prepare(directory)
        self.add_and_leave(directory, board_fields("Listed Board"))  # the lists exist
        self.catalog_before = self.catalog(directory)
        options = self.read_only(directory, writable_files=("Harrow.DAT", "BBSLIST.TXT", "BBSLIST.ANS",
                                                            "DOOR.SYS", "BBSERROR.LOG"))
        self.add_and_leave(directory, self.new_entry, **options)
        self.assertEqual(log_entries(directory), [])
        self.assertEqual(self.catalog(directory), self.catalog_before + record(**self.new_entry))
        check_lists_match_catalog(directory)
        self.assertEqual(self.writes.writes(), 2, "drop file writes, one per call")

    # -- an ordinary user ------------------------------------------------

    def test_door_run_by_an_ordinary_user_makes_the_lists_for_the_first_time(self):
        """Boards run doors as a user of their own, not as root; the lists
        do not exist yet on a new board."""
        directory = os.path.join(self.outside, "catalog")
        os.mkdir(directory)
        self.prepare(directory)
        options = {}
        if os.geteuid() == 0:
            for name in os.listdir(directory):
                os.chown(os.path.join(directory, name), UNPRIVILEGED, UNPRIVILEGED)
            os.chown(directory, UNPRIVILEGED, UNPRIVILEGED)
            options = {"user": UNPRIVILEGED}
        self.add_and_leave(directory, self.new_entry, **options)
        self.assertEqual(log_entries(directory), [])
        self.assertEqual(self.catalog(directory), self.catalog_before + record(**self.new_entry))
        check_lists_match_catalog(directory)

    # -- a missing list directory -----------------------------------------

    def test_missing_list_directory_is_logged_after_the_add_is_written(self):
        directory = os.path.join(self.outside, "catalog")
        os.mkdir(directory)
        self.prepare(directory, plain="NOSUCHDIR/BBSLIST.TXT")
        call = self.start(directory)
        self.add(call, self.new_entry)
        self.assert_ended_after_error(call)
        self.assert_logged(directory, (b"ERROR 76 AT LINE 70 ", b"PATH ERROR CREATING BBS LIST"))
        self.assertEqual(self.catalog(directory), self.catalog_before + record(**self.new_entry))

    # -- a list renamed aside for a moment ------------------------------

    def test_a_list_missing_for_a_moment_is_made_anew(self):
        """Another machine's client on a shared directory renames the old
        list aside before renaming its new one in: a list missing when the
        door looks for it is no error."""
        directory = os.path.join(self.outside, "catalog")
        os.mkdir(directory)
        self.prepare(directory)
        self.add_and_leave(directory, board_fields("Listed Board"))  # the lists exist
        stop = threading.Event()
        renamer = threading.Thread(target=rename_aside_and_back,
                                   args=(os.path.join(directory, "BBSLIST.TXT"), stop), daemon=True)
        renamer.start()
        self.addCleanup(stop.set)
        call = self.start(directory)
        for _ in range(LIST_MAKINGS):
            call.command(b"M\r")
            call.read_until(FULL_PROMPT)
        call.command(b"R\r")
        self.assertEqual(call.wait_exit()[0], 0)
        stop.set()
        renamer.join()
        self.assertEqual(log_entries(directory), [])

    # -- Harrow.DAT ending in the middle of a record ----------------------

    def test_catalog_ending_mid_record_shows_whole_records_and_adds_in_place(self):
        torn = record(**board_fields("Torn Board"))
        whole = self.entries[:5]
        cases = [
            # Less than half a record left over: the add completes it.
            (50, lambda new: b"".join(record(**e) for e in whole) + new),
            # More than half: the add goes after it, the fragment stays.
            (150, lambda new: b"".join(record(**e) for e in whole) + torn[:150] +
             b"\0" * (RECORD_SIZE - 150) + new),
        ]
        for left_over, expected in cases:
            with self.subTest(left_over=left_over):
                directory = os.path.join(self.outside, "torn%d" % left_over)
                os.mkdir(directory)
                self.prepare(directory, entries=whole)
                with open(os.path.join(directory, "Harrow.DAT"), "ab") as catalog:
                    catalog.write(torn[:left_over])
                call = self.start(directory)
                call.command(b"S\r")
                call.read_until(PRESS_PROMPT)
                shown = bytes(call.received)
                for entry in whole:
                    self.assertIn(entry["name"].encode(), shown)
                self.assertNotIn(b"Torn Board", shown)
                call.command(b" ")
                call.read_until(FULL_PROMPT)
                self.add(call, self.new_entry)
                call.read_until(FULL_PROMPT)
                call.command(b"R\r")
                self.assertEqual(call.wait_exit()[0], 0)
                self.assertEqual(self.catalog(directory), expected(record(**self.new_entry)))
                self.assertEqual(log_entries(directory), [])
                check_lists_match_catalog(directory)

    # -- the drop file removed --------------------------------------------

    def test_drop_file_removed_before_the_door_closes_gives_a_clear_message(self):
        directory = os.path.join(self.outside, "catalog")
        os.mkdir(directory)
        self.prepare(directory)
        call = self.start(directory)
        os.remove(os.path.join(directory, "DOOR.SYS"))
        call.command(b"R\r")
        self.assertEqual(call.wait_exit()[0], 0)
        self.assertIn(b"Could not find ( %s )!" % os.path.join(directory, "DOOR.SYS").encode(),
                      bytes(call.console_received))
        self.assertEqual(self.catalog(directory), self.catalog_before)

    # -- SIGKILL in the middle of an add ----------------------------------

    def test_sigkill_during_an_add_leaves_whole_records_for_the_next_call(self):
        rng, seed = seeded_random("HARROW_FAULTS_SEED")
        moments = ("typing the answers", "right after the last answer", "while the lists are made")
        entries = initial_catalog(KILL_ENTRIES)
        for moment in moments:
            with self.subTest(moment=moment, seed=seed):
                directory = os.path.join(self.outside, "killed-%d" % moments.index(moment))
                os.mkdir(directory)
                self.prepare(directory, entries=entries)
                call = self.start(directory)
                keys = add_keys(self.new_entry)
                if moment == "typing the answers":
                    answers = keys.split(b"\r")
                    call.command(b"A\r" + b"\r".join(answers[:rng.randrange(1, len(answers) - 1)]) + b"\r")
                    time.sleep(rng.uniform(0, KILL_PAUSE))
                elif moment == "right after the last answer":
                    call.command(b"A\r" + keys)
                else:
                    call.command(b"A\r" + keys)
                    call.read_until(ANY_CHANGES)
                    time.sleep(rng.uniform(0, KILL_PAUSE))
                call.process.kill()
                call.wait_exit()
                catalog = self.catalog(directory)
                self.assertTrue(catalog in (self.catalog_before, self.catalog_before + record(**self.new_entry)),
                                "Harrow.DAT after the kill: %d bytes, %d before" % (len(catalog), len(self.catalog_before)))
                check_lists_whole(directory)

                self.add_and_leave(directory, self.next_entry)
                self.assertEqual(self.catalog(directory), catalog + record(**self.next_entry))
                check_lists_match_catalog(directory)


if __name__ == "__main__":
    unittest.main()
