"""What the sysop set up for the door's files survives the door.

The real binary replaces the text lists and the drop file. A symbolic link
another user plants where the door once wrote its temporary lists must be
left alone, with the lists made whole; a drop file that belongs to the
board's user and group comes back with the same owner, group, mode and inode;
a disk that fills in the middle of an add leaves Harrow.DAT holding whole
records only; a hang-up or termination while the lists are made ends the door
within 2 seconds with the old lists whole; and doors on several nodes adding
and listing at once leave lists that hold every entry.
"""

import fcntl
import os
import signal
import stat
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (DoorRun, log_on_locally, make_workdir, remove_workdir, sample_config,  # noqa: E402
                     wait_until)

RECORD_SIZE = 198
FULL_PROMPT = "Which one? <A S E D M C W R>"
EXIT_LIMIT = 2.0
BOARD_USER = 4242  # any uid and gid other than the door's; no account is needed
BOARD_GROUP = 4343
DOOR_USER = 4444


def record(name):
    """A catalog entry: the name, then the other fields as blanks and text."""
    fields = [(name, 25), ("(555)010-7392", 15), ("Dale Orton", 15), ("60m", 5), ("", 15)]
    data = b"".join(text.encode("cp437").ljust(width) for text, width in fields)
    data += (2).to_bytes(2, "little")
    fields = [("24 Hour", 10), ("9600U", 6), ("PCB", 5), ("Cedar Hollow, KS", 30), ("", 50),
              ("SOMEONE", 20)]
    data += b"".join(text.encode("cp437").ljust(width) for text, width in fields)
    assert len(data) == RECORD_SIZE
    return data


def door_sys(port="COM0:", name="Jane Caller"):
    lines = [port, "38400", "8", "1", "N", "Y", "N", "N", "N", name, "Cedar Hollow, KS",
             "316-555-0142", "316-555-0199", "SECRET42", "30", "17", "12/20/26", "2700", "45",
             "GR", "25", "N", "1,2,3", "1", "12/31/99", "42", "Z", "3", "12", "2048", "9999"]
    return "".join(line + "\r\n" for line in lines)


def add_keys(name):
    answers = [name, "(555)010-7392", "Dale Orton", "60m", "", "PCB", "", "", "", "Somewhere", ""]
    return "A\r" + "".join(answer + "\r" for answer in answers) + "\r"


def read_bytes(path):
    with open(path, "rb") as handle:
        return handle.read()


def temporary_lists(directory, planted=()):
    """Files beside the lists that are neither the lists, the door's own files
    nor the ones the test planted."""
    known = {"DOOR.CFG", "DOOR.SYS", "Harrow.DAT", "BBSLIST.TXT", "BBSLIST.ANS", "BBSERROR.LOG",
             "victim"} | {os.path.basename(path) for path in planted}
    return [name for name in os.listdir(directory) if name not in known]


class OtherNodesTurn:
    """The turn at list making as another node holds it: a lock on Harrow.DAT
    beyond the bytes its records take up."""

    OFFSET = 1 << 62
    SET_LOCK = getattr(fcntl, "F_OFD_SETLK", 37)

    def __init__(self, catalog):
        status = os.stat(catalog)
        self.file = (status.st_dev, status.st_ino)
        self.descriptor = os.open(catalog, os.O_RDWR)
        lock = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, self.OFFSET, 1, 0)
        fcntl.fcntl(self.descriptor, self.SET_LOCK, lock)

    def openings(self, pid):
        """How many of the process's descriptors are open on the catalog: a
        door that wants the turn opens it once more, and while the turn is
        held it gets no further."""
        count = 0
        for name in os.listdir("/proc/%d/fd" % pid):
            try:
                status = os.stat("/proc/%d/fd/%s" % (pid, name))
            except OSError:
                continue
            count += (status.st_dev, status.st_ino) == self.file
        return count

    def release(self):
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None


# Runs the door as a user of its own in the board's group.
AS_DOOR_USER = ("import os, sys\n"
                "os.setgroups([])\n"
                "os.setgid(%d)\n"
                "os.setuid(%d)\n"
                "os.execv(sys.argv[1], sys.argv[1:])\n" % (BOARD_GROUP, DOOR_USER))

# Runs the door with a file size limit, the stand-in for a full disk that
# needs no privilege: a write beyond it fails with EFBIG instead of the
# signal that would otherwise end the program.
LIMITED = ("import os, resource, signal, sys\n"
           "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
           "limit = int(os.environ['HARROW_TEST_FSIZE'])\n"
           "resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))\n"
           "os.execv(sys.argv[1], sys.argv[1:])\n")


class FilesKept(unittest.TestCase):
    def workdir(self, files=None, config=None):
        directory = make_workdir(config or sample_config(title_mode="1"), files)
        self.addCleanup(remove_workdir, directory)
        return directory

    def start_local(self, directory, **options):
        run = DoorRun(["DOOR.CFG", "LOCAL"], directory, **options)
        self.addCleanup(run.close)
        log_on_locally(run)
        return run

    def test_a_planted_link_is_left_alone_and_the_lists_made_whole(self):
        directory = self.workdir({"Harrow.DAT": record("Cobaltfern BBS"), "victim": b"not yours"})
        victim = os.path.join(directory, "victim")
        os.chmod(victim, 0o600)
        run = self.start_local(directory)
        run.local.wait_for(FULL_PROMPT)
        # Where the door once wrote its lists first: the list's name and the process.
        planted = [os.path.join(directory, "%s.%d.tmp" % (name, run.process.pid))
                   for name in ("BBSLIST.TXT", "BBSLIST.ANS")]
        for link in planted:
            os.symlink(victim, link)
        run.local.send("M\rR\r")
        self.assertEqual(run.wait_exit(), 0)

        self.assertEqual(read_bytes(victim), b"not yours")
        self.assertEqual(stat.S_IMODE(os.stat(victim).st_mode), 0o600)
        for link in planted:
            self.assertEqual(os.readlink(link), victim)
        for name in ("BBSLIST.TXT", "BBSLIST.ANS"):
            path = os.path.join(directory, name)
            self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode))
            self.assertIn(b"Cobaltfern BBS", read_bytes(path))
            self.assertIn(b"Harrowfile   Ver1.2", read_bytes(path))
        self.assertEqual(temporary_lists(directory, planted), [])

    # The door runs as root, or as a user of the board's group (dropped to
    # by a wrapper) in the board's directory, which that group may write.
    @unittest.skipUnless(os.geteuid() == 0, "giving a file to another user needs root")
    def test_the_boards_drop_file_keeps_its_owner_group_mode_and_inode(self):
        for door_user in ("root", "of the board's group"):
            with self.subTest(door_user=door_user):
                directory = self.workdir({"DOOR.SYS": door_sys()})
                drop = os.path.join(directory, "DOOR.SYS")
                os.chown(drop, BOARD_USER, BOARD_GROUP)
                os.chmod(drop, 0o660)
                wrapper = None
                if door_user != "root":
                    os.chown(directory, BOARD_USER, BOARD_GROUP)
                    os.chmod(directory, 0o775)
                    wrapper = [sys.executable, "-c", AS_DOOR_USER]
                os.utime(drop, (0, 0))
                before = os.stat(drop)
                run = DoorRun(["DOOR.CFG"], directory, wrapper=wrapper)
                self.addCleanup(run.close)
                run.local.wait_for(FULL_PROMPT)
                run.local.send("R\r")
                self.assertEqual(run.wait_exit(), 0)

                after = os.stat(drop)
                self.assertEqual((after.st_uid, after.st_gid), (BOARD_USER, BOARD_GROUP))
                self.assertEqual(stat.S_IMODE(after.st_mode), 0o660)
                self.assertEqual(after.st_ino, before.st_ino)
                self.assertGreater(after.st_mtime, 0, "the drop file was not written back")
                self.assertEqual(read_bytes(drop).split(b"\r\n")[9], b"Jane Caller")
                self.assertEqual(sorted(os.listdir(directory)), ["DOOR.CFG", "DOOR.SYS"])

    def test_a_full_disk_during_an_add_leaves_only_whole_records(self):
        whole = b"".join(record("Board %d" % n) for n in range(20))
        directory = self.workdir({"Harrow.DAT": whole})
        room_for_part_of_a_record = 136
        run = self.start_local(directory, wrapper=[sys.executable, "-c", LIMITED],
                               env={"HARROW_TEST_FSIZE": str(len(whole) + room_for_part_of_a_record)})
        run.local.wait_for(FULL_PROMPT)
        run.local.send(add_keys("Torn Board"))
        run.local.wait_for("DISK FULL")
        self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(read_bytes(os.path.join(directory, "Harrow.DAT")), whole)
        self.assertIn(b"ERROR 61 AT LINE 60 \r\nDISK FULL\r\n",
                      read_bytes(os.path.join(directory, "BBSERROR.LOG")))

        # With room again, the next add follows on directly: no gap, no torn entry.
        run = self.start_local(directory)
        run.local.wait_for(FULL_PROMPT)
        run.local.send(add_keys("Next Board") + "R\r")
        self.assertEqual(run.wait_exit(), 0)
        data = read_bytes(os.path.join(directory, "Harrow.DAT"))
        self.assertEqual(len(data), len(whole) + RECORD_SIZE)
        self.assertEqual(data[:len(whole)], whole)
        self.assertEqual(data[len(whole):len(whole) + 25], b"Next Board".ljust(25))

    # The door waits for another node's turn at the lists, then the call
    # ends: by a signal while it waits, or by a line closed meanwhile, which
    # the door finds once the turn is its own and it reads the catalog.
    def test_a_hang_up_while_making_lists_ends_the_door_at_once_and_keeps_the_old_lists(self):
        catalog = record("Cobaltfern BBS") * 100000
        for how in ("line closed", "SIGHUP", "SIGTERM"):
            with self.subTest(how=how):
                directory = self.workdir({"Harrow.DAT": catalog, "BBSLIST.TXT": b"old plain",
                                          "BBSLIST.ANS": b"old colour",
                                          "DOOR.SYS": door_sys("COM1:", "Sysop")})
                run = DoorRun(["DOOR.CFG", "DEVICE={CALLER}"], directory, with_caller=True)
                self.addCleanup(run.close)
                run.caller.wait_for(FULL_PROMPT)
                turn = OtherNodesTurn(os.path.join(directory, "Harrow.DAT"))
                self.addCleanup(turn.release)
                drop = os.path.join(directory, "DOOR.SYS")
                os.utime(drop, (0, 0))
                opened = turn.openings(run.process.pid)
                run.caller.send("M\r")
                wait_until(lambda: turn.openings(run.process.pid) > opened,
                           lambda: "the door never waited for the turn")
                if how == "line closed":
                    run.hang_up_caller()
                    turn.release()
                else:
                    os.kill(run.process.pid, signal.SIGHUP if how == "SIGHUP" else signal.SIGTERM)
                started = time.monotonic()
                status = run.process.wait(timeout=10)
                elapsed = time.monotonic() - started
                self.assertEqual(status, 0)
                self.assertLess(elapsed, EXIT_LIMIT, "the door took %.2f s to end" % elapsed)
                self.assertEqual(read_bytes(os.path.join(directory, "BBSLIST.TXT")), b"old plain")
                self.assertEqual(read_bytes(os.path.join(directory, "BBSLIST.ANS")), b"old colour")
                self.assertEqual(temporary_lists(directory), [])
                self.assertIn(b"Sysop", read_bytes(drop))
                self.assertGreater(os.stat(drop).st_mtime, 0, "the drop file was not written back")

    def test_nodes_adding_and_listing_at_once_leave_lists_with_every_entry(self):
        nodes, adds = 3, 4
        directory = self.workdir()
        runs = [self.start_local(directory) for _ in range(nodes)]
        for run in runs:
            run.local.wait_for(FULL_PROMPT)
        for node, run in enumerate(runs, 1):
            run.local.send("".join(add_keys("Node %d add %d" % (node, n)) for n in range(adds)) +
                           "M\rR\r")
        for run in runs:
            self.assertEqual(run.wait_exit(timeout=30), 0)
        data = read_bytes(os.path.join(directory, "Harrow.DAT"))
        self.assertEqual(len(data), nodes * adds * RECORD_SIZE)
        for name in ("BBSLIST.TXT", "BBSLIST.ANS"):
            listed = read_bytes(os.path.join(directory, name))
            for node in range(1, nodes + 1):
                for n in range(adds):
                    self.assertIn(("Node %d add %d" % (node, n)).encode(), listed, name)
        self.assertEqual(temporary_lists(directory), [])


if __name__ == "__main__":
    unittest.main()
