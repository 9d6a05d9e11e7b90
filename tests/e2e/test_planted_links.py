"""What a local user can put in the door's way, and where its errors go.

The door runs as the board's user (here "nobody") on a board whose list
directory and node directory every local user may write. Another user
(uid 4242, no account needed) plants links there: the list, the drop file
and Harrow.DAT become links to files of the board's user. The door must
leave the victims byte for byte and mode for mode as they were, say in the
system log which link it refused and whose it is, and end as it ends for a
file it may not write; a drop file linked to another node's at the start
ends the start as an unreadable one does, that caller never taken, and so
does a drop file that is another user's own. Links and files the sysop
made (the board's user's or root's) still work.

Every run-time error also goes to the system log, and where BBSERROR.LOG
cannot be written (the door's directory is not the door's to write) to
standard error as well; nothing of it reaches the caller. The system log
is a socket of the test's own, bound at /dev/log in a mount namespace of
the door's own, so the machine's log is never touched.

A door killed with SIGKILL while it makes the lists of 200,000 entries
leaves no file beside the two lists, three times over; the temporary files
an older door left are removed.

All of it needs root (other users' links, a mount namespace); without root
the tests are skipped with a message.
"""

import ctypes
import os
import random
import shutil
import socket
import stat
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import make_workdir, remove_workdir  # noqa: E402
from node_calls import (FULL_PROMPT, PRESS_PROMPT, START_TIMEOUT, Call, add_keys, board_fields,  # noqa: E402
                        check_lists_match_catalog, config_lines, door_sys, initial_catalog, making_a_list,
                        read_bytes, record, write_catalog, write_config, write_drop_file)

BOARD_USER = 65534  # "nobody": the board's user the door runs as
PLANTER = 4242  # another local user
CLONE_NEWNS = 0x00020000
MS_BIND = 4096
MS_MOVE = 8192
MS_REC = 16384
MS_PRIVATE = 1 << 18
# The device files a door needs in the namespace's own /dev.
DEVICES = (("null", 1, 3), ("zero", 1, 5), ("full", 1, 7), ("random", 1, 8), ("urandom", 1, 9), ("tty", 5, 0))
LOG_WAIT = 10.0
KILL_ENTRIES = 200000
KILLS = 3
KILL_PAUSE = 0.01
STALE_TEMPORARY = ".BBSLIST.TXT.OldDoorLeft1"
CATCHING_TIMEOUT = 60.0
SECRET = b"the board user's own file\r\n"
OTHER_CALLER = "VERA OTHERNODE"  # the caller of the node a planted drop file points at
CALLERS_PROMPT = b"Which one? <A S E R>"  # the menu of a caller who is not the sysop


def check(result, what):
    if result != 0:
        raise OSError(ctypes.get_errno(), what)


class SystemLog:
    """A datagram socket that takes what the door sends to the system log:
    bound in a directory of the test's, and mounted at /dev/log for the door
    alone (a private mount namespace with a /dev of its own)."""

    def __init__(self, directory):
        self.directory = directory
        self.path = os.path.join(directory, "log.sock")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        os.chmod(self.path, 0o666)
        self.pts_aside = os.path.join(directory, "pts")
        os.mkdir(self.pts_aside)
        self.lines = []

    def close(self):
        self.socket.close()

    def preexec(self):
        """Runs in the door's process before it starts."""
        libc = ctypes.CDLL(None, use_errno=True)
        check(libc.unshare(CLONE_NEWNS), "unshare")
        check(libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None), "making mounts private")
        check(libc.mount(b"/dev/pts", self.pts_aside.encode(), None, MS_BIND | MS_REC, None), "keeping /dev/pts")
        check(libc.mount(b"tmpfs", b"/dev", b"tmpfs", 0, b"mode=0755"), "a /dev of its own")
        os.mkdir("/dev/pts")
        check(libc.mount(self.pts_aside.encode(), b"/dev/pts", None, MS_MOVE, None), "/dev/pts back")
        for name, major, minor in DEVICES:
            os.mknod("/dev/" + name, 0o666 | stat.S_IFCHR, os.makedev(major, minor))
            os.chmod("/dev/" + name, 0o666)
        os.symlink("pts/ptmx", "/dev/ptmx")
        open("/dev/log", "w").close()
        check(libc.mount(self.path.encode(), b"/dev/log", None, MS_BIND, None), "binding /dev/log")

    def wait_for(self, text, timeout=LOG_WAIT):
        """The message holding text, once it has come."""
        deadline = time.monotonic() + timeout
        while True:
            for line in self.lines:
                if text in line:
                    return line
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r in the system log; it holds %r" % (text, self.lines))
            self.socket.settimeout(left)
            try:
                self.lines.append(self.socket.recv(65536).decode("utf-8", "replace"))
            except socket.timeout:
                pass


def namespaces_available():
    """True when a child may have a mount namespace with a /dev of its own."""
    probe = tempfile.mkdtemp()
    try:
        log = SystemLog(probe)
        pid = os.fork()
        if pid == 0:
            try:
                log.preexec()
                os._exit(0)
            except BaseException:  # noqa: BLE001 - the child only reports
                os._exit(1)
        _, status = os.waitpid(pid, 0)
        log.close()
        return os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0
    finally:
        shutil.rmtree(probe, ignore_errors=True)


def snapshot(path):
    """What a victim is: its bytes, mode and owner."""
    status = os.lstat(path)
    return read_bytes(path), stat.S_IMODE(status.st_mode), status.st_uid, status.st_gid


def plant_link(target, path, owner):
    if os.path.lexists(path):
        os.remove(path)
    os.symlink(target, path)
    os.lchown(path, owner, owner)


def give_to_board_user(*paths):
    for path in paths:
        os.chown(path, BOARD_USER, BOARD_USER)


def log_lines(directory):
    path = os.path.join(directory, "BBSERROR.LOG")
    return read_bytes(path).split(b"\r\n") if os.path.exists(path) else []


@unittest.skipUnless(os.geteuid() == 0, "other users' links and a mount namespace need root")
class PlantedLinks(unittest.TestCase):
    def setUp(self):
        if not namespaces_available():
            self.skipTest("no mount namespace with a /dev of its own can be made here")
        self.root = make_workdir([])
        self.addCleanup(remove_workdir, self.root)
        os.chmod(self.root, 0o755)
        self.log = SystemLog(self.root)
        self.addCleanup(self.log.close)
        self.board = os.path.join(self.root, "board")
        self.files = os.path.join(self.board, "files")
        self.node = os.path.join(self.board, "node1")
        self.victims = os.path.join(self.root, "victims")
        for directory in (self.board, self.files, self.node, self.victims):
            os.mkdir(directory)
        os.chmod(self.files, 0o777)
        os.chmod(self.node, 0o777)
        write_drop_file(self.node)
        write_config(self.board, "DOOR.CFG", config_lines(drop_file=os.path.join(self.node, "DOOR.SYS"),
                                                          plain="files/BBSLIST.TXT", colour="files/BBSLIST.ANS"))
        write_catalog(self.board, initial_catalog(3))
        self.catalog = read_bytes(os.path.join(self.board, "Harrow.DAT"))
        give_to_board_user(self.board, self.victims, *[os.path.join(self.board, name)
                                                       for name in ("DOOR.CFG", "Harrow.DAT")])
        give_to_board_user(os.path.join(self.node, "DOOR.SYS"))

    def victim(self, name, content, mode):
        path = os.path.join(self.victims, name)
        with open(path, "wb") as handle:
            handle.write(content)
        os.chmod(path, mode)
        give_to_board_user(path)
        return path

    def start(self, **options):
        call = Call(self.board, user=BOARD_USER, preexec=self.log.preexec, **options)
        self.addCleanup(call.close)
        call.reach_menu()
        return call

    def assert_start_refused(self, drop, *unseen):
        """The start ends as it does for an unreadable drop file: no menu,
        and none of unseen shown to the caller or on the local screen."""
        call = Call(self.board, user=BOARD_USER, preexec=self.log.preexec)
        self.addCleanup(call.close)
        status, _ = call.wait_exit()
        self.assertEqual(status, 0)
        self.assertIn(b"Drop file ( %s ) could not be read" % drop.encode(), bytes(call.console_received))
        for seen in (bytes(call.received), bytes(call.console_received)):
            for text in (b"Which one?",) + unseen:
                self.assertNotIn(text, seen)

    def test_planted_links_are_left_alone_and_the_sysops_links_get_the_lists(self):
        secret = self.victim("secret", SECRET, 0o600)
        other_node = self.victim("DOOR.SYS", read_bytes(os.path.join(self.node, "DOOR.SYS")) + b"other node\r\n",
                                 0o640)
        plain = os.path.join(self.files, "BBSLIST.TXT")
        plant_link(secret, plain, PLANTER)
        drop = os.path.join(self.node, "DOOR.SYS")
        before = {path: snapshot(path) for path in (secret, other_node)}

        call = self.start()
        plant_link(other_node, drop, PLANTER)  # swapped in while the call runs
        call.command(b"M\r")
        status, _ = call.wait_exit()
        self.assertEqual(status, 0)
        self.assertIn(b"Error in Harrowfile", bytes(call.received))
        self.assertIn(b"Could not write back ( %s )!" % drop.encode(), bytes(call.console_received))
        self.assertEqual(log_lines(self.board)[2:4], [b"ERROR 70 AT LINE 70 ", b"DISK IS WRITE PROTECTED"])
        for path, was in before.items():
            self.assertEqual(snapshot(path), was, path)
        for link, target in ((plain, secret), (drop, other_node)):
            self.assertEqual(os.readlink(link), target)
            self.assertEqual(os.lstat(link).st_uid, PLANTER)
        self.log.wait_for("not following the link %s: it belongs to uid %d" % (plain, PLANTER))
        self.log.wait_for("not following the link %s: it belongs to uid %d" % (drop, PLANTER))
        self.log.wait_for("ERROR 70 AT LINE 70: DISK IS WRITE PROTECTED")

        # The sysop's own links: one of the board's user, one of root.
        lists = os.path.join(self.board, "lists")
        os.mkdir(lists)
        give_to_board_user(lists)
        plant_link(os.path.join(lists, "plain.txt"), plain, BOARD_USER)
        plant_link(os.path.join(lists, "colour.ans"), os.path.join(self.files, "BBSLIST.ANS"), 0)
        os.remove(drop)
        write_drop_file(self.node)
        give_to_board_user(drop)
        call = self.start()
        call.command(b"M\r")
        call.read_until(FULL_PROMPT)
        call.command(b"R\r")
        self.assertEqual(call.wait_exit()[0], 0)
        check_lists_match_catalog(self.board, plain="lists/plain.txt", colour="lists/colour.ans")
        self.assertTrue(os.path.islink(plain))
        self.assertEqual(snapshot(secret), before[secret])

    def test_a_planted_drop_file_is_not_read_and_the_sysops_link_is(self):
        other_node = self.victim("DOOR.SYS", door_sys(name=OTHER_CALLER).encode("cp437"), 0o640)
        drop = os.path.join(self.node, "DOOR.SYS")
        plant_link(other_node, drop, PLANTER)
        before = snapshot(other_node)

        self.assert_start_refused(drop, OTHER_CALLER.encode())
        self.log.wait_for("not following the link %s: it belongs to uid %d" % (drop, PLANTER))
        self.assertEqual(snapshot(other_node), before)
        self.assertEqual(os.readlink(drop), other_node)
        self.assertEqual(read_bytes(os.path.join(self.board, "Harrow.DAT")), self.catalog)

        # A link root made in the same directory is the sysop's: the call
        # is that caller's and goes back through the link.
        plant_link(other_node, drop, 0)
        os.utime(other_node, (0, 0))
        call = Call(self.board, user=BOARD_USER, preexec=self.log.preexec)
        self.addCleanup(call.close)
        call.read_until(PRESS_PROMPT, START_TIMEOUT)
        call.command(b"x")
        call.read_until(CALLERS_PROMPT, START_TIMEOUT)
        call.command(b"R\r")
        self.assertEqual(call.wait_exit()[0], 0)
        self.assertIn(OTHER_CALLER.encode(), bytes(call.console_received))
        self.assertEqual(os.readlink(drop), other_node)
        self.assertGreater(os.stat(other_node).st_mtime, 0, "the drop file was not written back")

    def test_a_drop_file_another_user_put_in_the_node_directory_is_not_read(self):
        # Another user's own file, naming the board's sysop, in place of the
        # board's: the caller would get the sysop's menu.
        drop = os.path.join(self.node, "DOOR.SYS")
        os.remove(drop)
        write_drop_file(self.node)
        os.chown(drop, PLANTER, PLANTER)
        before = snapshot(drop)

        self.assert_start_refused(drop)
        self.log.wait_for("not reading %s: it belongs to uid %d, in a directory others may write"
                          % (drop, PLANTER))
        self.assertEqual(snapshot(drop), before)

        # The same file as the board's user's is the call's, and goes back.
        give_to_board_user(drop)
        os.utime(drop, (0, 0))
        call = self.start()
        self.assertIn(FULL_PROMPT, bytes(call.received))
        call.command(b"R\r")
        self.assertEqual(call.wait_exit()[0], 0)
        self.assertGreater(os.stat(drop).st_mtime, 0, "the drop file was not written back")

    def test_a_planted_catalog_is_left_alone_and_the_sysops_link_is_the_catalog(self):
        os.chmod(self.board, 0o777)
        catalog = os.path.join(self.board, "Harrow.DAT")
        secret = self.victim("secret", SECRET, 0o600)
        plant_link(secret, catalog, PLANTER)
        before = snapshot(secret)
        added = board_fields("Planted Add")

        call = self.start()
        call.command(b"A\r")
        status, _ = call.wait_exit()
        self.assertEqual(status, 0)
        self.assertIn(b"Error in Harrowfile", bytes(call.received))
        self.assertEqual(log_lines(self.board)[2:4], [b"ERROR 70 AT LINE 40 ", b"DISK IS WRITE PROTECTED"])
        self.log.wait_for("not following the link %s: it belongs to uid %d" % (catalog, PLANTER))
        self.assertEqual(snapshot(secret), before)
        self.assertEqual(os.readlink(catalog), secret)

        # The board user's own link: the add lands in the file it names.
        kept = self.victim("Harrow.DAT", self.catalog, 0o640)
        plant_link(kept, catalog, BOARD_USER)
        call = self.start()
        call.command(b"A\r" + add_keys(added))
        call.read_until(FULL_PROMPT)
        call.command(b"R\r")
        self.assertEqual(call.wait_exit()[0], 0)
        self.assertEqual(read_bytes(kept), self.catalog + record(**added))
        self.assertEqual(stat.S_IMODE(os.stat(kept).st_mode), 0o640)
        self.assertTrue(os.path.islink(catalog))

    def test_an_error_the_door_cannot_log_goes_to_the_system_log_and_standard_error(self):
        os.chown(self.board, 0, 0)  # the door's directory is not the board user's to write
        os.remove(os.path.join(self.board, "Harrow.DAT"))
        errors_path = os.path.join(self.root, "stderr")
        with open(errors_path, "wb") as errors:
            call = self.start(with_console=False, errors=errors)
            call.command(b"A\r")
            status, _ = call.wait_exit()
        self.assertEqual(status, 0)
        line = "ERROR 70 AT LINE 40: DISK IS WRITE PROTECTED"
        self.assertIn(line, self.log.wait_for(line))
        self.assertIn(("harrowfile: " + line).encode(), read_bytes(errors_path))
        self.log.wait_for("BBSERROR.LOG could not be written")
        received = bytes(call.received)
        self.assertIn(b"Error in Harrowfile", received)
        self.assertNotIn(b"ERROR 70", received)
        self.assertNotIn(b"WRITE PROTECTED", received)
        self.assertEqual(sorted(os.listdir(self.board)), ["DOOR.CFG", "files", "node1"])

    def test_sigkill_while_making_the_lists_leaves_nothing_but_the_two_lists(self):
        rng = random.Random()
        with open(os.path.join(self.board, "Harrow.DAT"), "wb") as catalog:
            catalog.write(record(**board_fields("Board 00001")) * KILL_ENTRIES)
        stale = os.path.join(self.files, STALE_TEMPORARY)
        with open(stale, "wb") as handle:
            handle.write(b"a list an older door left behind")
        give_to_board_user(stale)
        call = self.start(with_console=False)
        call.command(b"M\r")
        call.read_until(FULL_PROMPT, CATCHING_TIMEOUT)
        call.command(b"R\r")
        call.wait_exit()
        self.assertEqual(sorted(os.listdir(self.files)), ["BBSLIST.ANS", "BBSLIST.TXT"])
        whole = {name: read_bytes(os.path.join(self.files, name)) for name in ("BBSLIST.ANS", "BBSLIST.TXT")}

        for kill in range(KILLS):
            call = self.start(with_console=False)
            call.command(b"M\r")
            deadline = time.monotonic() + CATCHING_TIMEOUT
            while not making_a_list(call.process.pid, self.files):
                self.assertLess(time.monotonic(), deadline, "the list making was not caught under way")
                self.assertFalse(call.seen_since_mark(FULL_PROMPT), "the lists were made before the kill")
            time.sleep(rng.uniform(0, KILL_PAUSE))
            call.process.kill()
            call.wait_exit()
            self.assertEqual(sorted(os.listdir(self.files)), ["BBSLIST.ANS", "BBSLIST.TXT"], "kill %d" % kill)
            for name, content in whole.items():
                self.assertEqual(read_bytes(os.path.join(self.files, name)), content, name)
        self.assertEqual(sorted(os.listdir(self.board)), ["DOOR.CFG", "Harrow.DAT", "files", "node1"])


if __name__ == "__main__":
    unittest.main()
