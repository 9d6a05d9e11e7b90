"""Whom root's watcher trusts, tried as a local attacker would.

The door runs as a board's user of its own, its run directory the default
one in /tmp; a second user plants fake nodes (a socket of their own that
greets like a door). Root's `harrowfile WATCH` must neither list nor attach
to them, `WATCH -u <board user>` must reach the real node, a door of the
trusted user that sends a shell request nobody asked for gets no shell, and
a listener that never accepts cannot hold the watcher. Both users are made
for the test with useradd; without root or useradd the tests are skipped.
"""

import os
import shutil
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (BINARY, KEYS, make_user, make_workdir, remove_user, remove_workdir,  # noqa: E402
                     sample_config)
from test_remote_caller import door_sys  # noqa: E402
from test_watch import MENU_PROMPT, PtyProgram  # noqa: E402

CALLER = "JOHN SMITH"
FAKE_CALLER = "Totally Real Caller"
DOOR_NODE = 1
ANSWER_LIMIT = 2.0
SHARED_FOLDER = "/tmp/harrowfile-%d"
# What a watch must not take from the environment of whoever runs the tests.
NO_RUN_PLACES = {"HARROW_RUN_DIR": None, "XDG_RUNTIME_DIR": None}

# A fake node: listens on a node's socket in a folder of its own user's,
# greets every connection as a door would and, as asked, sends the shell
# request at once or in answer to any key. It prints a line for each
# connection, each time it receives something and each request it sends, so
# the test sees what reached it.
FAKE_NODE = r'''
import os, socket, struct, sys, threading
folder, node, caller, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def frame(kind, payload=b""):
    return kind + struct.pack("<H", len(payload)) + payload
os.makedirs(folder, mode=0o700, exist_ok=True)
path = os.path.join(folder, "node%d.sock" % node)
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(path)
os.chmod(path, 0o600)
if mode == "never-accepts":
    listener.listen(0)
    # Its one place in the queue taken, every later connection is refused.
    filler = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    filler.connect(path)
    print("ready", flush=True)
    threading.Event().wait()
listener.listen(8)
print("ready", flush=True)
def serve(connection):
    print("attached", flush=True)
    connection.sendall(frame(b"H", bytes([1, node & 255, node >> 8]) + caller.encode()))
    if mode == "shell-at-once":
        connection.sendall(frame(b"S"))
        print("shell asked", flush=True)
    while True:
        data = connection.recv(4096)
        if not data:
            return
        print("received", flush=True)
        if mode == "shell-after-a-key":
            connection.sendall(frame(b"S"))
            print("shell asked", flush=True)
while True:
    connection, _ = listener.accept()
    threading.Thread(target=serve, args=(connection,), daemon=True).start()
'''


def remove_user_and_folder(user):
    remove_user(user)
    shutil.rmtree(SHARED_FOLDER % user[1], ignore_errors=True)


class WatchTrustsOneUser(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0 or shutil.which("useradd") is None:
            raise unittest.SkipTest("needs root and useradd to make a board user and an attacker")
        cls.board = make_user("hfboard")
        cls.attacker = make_user("hfmallory")
        if cls.board is None or cls.attacker is None:
            for user in (cls.board, cls.attacker):
                if user is not None:
                    remove_user_and_folder(user)
            raise unittest.SkipTest("useradd could not make the test's users")

    @classmethod
    def tearDownClass(cls):
        remove_user_and_folder(cls.board)
        remove_user_and_folder(cls.attacker)

    def setUp(self):
        for user in (self.board, self.attacker):
            shutil.rmtree(SHARED_FOLDER % user[1], ignore_errors=True)
        self.workdir = make_workdir(sample_config(title_mode="1"), {"DOOR.SYS": door_sys()})
        self.addCleanup(remove_workdir, self.workdir)
        os.chmod(self.workdir, 0o755)
        for name in ["."] + os.listdir(self.workdir):
            os.chown(os.path.join(self.workdir, name), self.board[1], self.board[2])

    def start_door(self):
        door = PtyProgram(["DOOR.CFG", "STDIO"], self.workdir, NO_RUN_PLACES,
                          user=self.board[1:])
        self.addCleanup(door.close)
        door.wait_for(MENU_PROMPT)
        return door

    def start_fake(self, user, node, mode="plain", caller=FAKE_CALLER):
        fake = subprocess.Popen(
            [sys.executable, "-c", FAKE_NODE, SHARED_FOLDER % user[1], str(node), caller, mode],
            user=user[1], group=user[2], extra_groups=[], stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.stop, fake)
        self.assertEqual(fake.stdout.readline().strip(), "ready")
        return fake

    @staticmethod
    def stop(process):
        process.kill()
        process.wait()
        if not process.stdout.closed:
            process.stdout.close()

    def fake_saw(self, fake):
        """What the fake reported so far, once it has been stopped."""
        fake.kill()
        fake.wait()
        return fake.stdout.read()

    def watch(self, *args, env=None):
        environment = {name: value for name, value in os.environ.items()
                       if name not in NO_RUN_PLACES}
        environment.update(env or {})
        return subprocess.run([BINARY, "WATCH"] + list(args), env=environment,
                              capture_output=True, text=True, timeout=10)

    def attach(self, *args, env=None):
        watcher = PtyProgram(["WATCH"] + list(args), self.workdir, dict(NO_RUN_PLACES, **(env or {})))
        self.addCleanup(watcher.close)
        return watcher

    def test_another_users_fake_node_is_neither_listed_nor_attached(self):
        self.start_door()
        fake = self.start_fake(self.attacker, 77)
        same_number = self.start_fake(self.attacker, DOOR_NODE, caller="Fake Of Node One")
        for args in ([], ["77"], ["-u", self.board[0]], ["-u", str(self.board[1]), "77"]):
            with self.subTest(args=args):
                answer = self.watch(*args)
                self.assertEqual(answer.returncode, 0)
                self.assertNotIn(FAKE_CALLER, answer.stdout)
                self.assertNotIn("Fake Of Node One", answer.stdout)
        self.assertIn("No door is running on node 77", self.watch("77").stdout)
        self.assertIn("Node 1: " + CALLER, self.watch("-u", self.board[0]).stdout)

        watcher = self.attach("-u", self.board[0], str(DOOR_NODE))
        watcher.wait_for(MENU_PROMPT)
        watcher.wait_for(CALLER)
        self.assertEqual(self.fake_saw(fake), "")
        self.assertEqual(self.fake_saw(same_number), "")

    def test_a_folder_planted_in_the_board_users_place_is_refused(self):
        # The attacker made the board user's folder in /tmp before any door ran.
        fake = self.start_fake(self.attacker, DOOR_NODE)
        os.rename(SHARED_FOLDER % self.attacker[1], SHARED_FOLDER % self.board[1])
        door = self.start_door()
        door.send("A\r")
        door.wait_for("Name of BBS?")
        answer = self.watch("-u", self.board[0])
        self.assertIn("Not watched: the run directory %s belongs to another user"
                      % (SHARED_FOLDER % self.board[1]), answer.stdout)
        self.assertNotIn(FAKE_CALLER, answer.stdout)
        self.assertIn("No door is running on node 1",
                      self.watch("-u", self.board[0], str(DOOR_NODE)).stdout)
        self.assertEqual(self.fake_saw(fake), "")

    def test_a_socket_answered_by_another_user_is_refused(self):
        # Only root could put it there, owned by the board user: the watcher
        # still asks who listens on it.
        self.start_door()
        fake = self.start_fake(self.attacker, 9)
        moved = os.path.join(SHARED_FOLDER % self.board[1], "node9.sock")
        os.rename(os.path.join(SHARED_FOLDER % self.attacker[1], "node9.sock"), moved)
        os.lchown(moved, self.board[1], self.board[2])
        answer = self.watch("-u", self.board[0])
        self.assertIn("node9.sock is answered by %s (%d)" % self.attacker[:2], answer.stdout)
        self.assertNotIn(FAKE_CALLER, answer.stdout)
        self.assertIn("Node 1: " + CALLER, answer.stdout)
        self.assertIn("No door is running on node 9", self.watch("-u", self.board[0], "9").stdout)
        self.assertNotIn("received", self.fake_saw(fake))

    def test_a_shell_request_nobody_asked_for_gets_no_shell(self):
        self.start_door()
        marker = os.path.join(self.workdir, "shell-ran")
        shell = os.path.join(self.workdir, "shell.sh")
        with open(shell, "w") as handle:
            handle.write("#!/bin/sh\ntouch %s\nexec /bin/sh\n" % marker)
        os.chmod(shell, 0o755)
        # The board user's own socket beside the door's: a door gone wrong.
        for node, mode, key in ((5, "shell-at-once", None), (6, "shell-after-a-key", b"x")):
            with self.subTest(mode):
                fake = self.start_fake(self.board, node, mode)
                watcher = self.attach("-u", self.board[0], str(node), env={"SHELL": shell})
                if key is not None:
                    wait_for_line(fake, "attached")
                    watcher.send(key)
                watcher.wait_for("sent something unexpected")
                self.assertEqual(watcher.wait_exit(), 0)
                self.assertFalse(os.path.exists(marker), "a shell was started")
                self.assertIn("shell asked", self.fake_saw(fake))

    def test_a_listener_that_never_accepts_holds_no_watcher(self):
        self.start_door()
        self.start_fake(self.board, 6, "never-accepts")
        for args, expected in ((["-u", self.board[0]], "Node 1: " + CALLER),
                               (["-u", self.board[0], "6"], "does not answer")):
            with self.subTest(args=args):
                asked = time.monotonic()
                answer = self.watch(*args)
                self.assertLess(time.monotonic() - asked, ANSWER_LIMIT)
                self.assertIn(expected, answer.stdout)
                self.assertIn("Node 6", answer.stdout)


def wait_for_line(process, expected):
    line = process.stdout.readline().strip()
    if line != expected:
        raise AssertionError("the fake said %r, not %r" % (line, expected))


if __name__ == "__main__":
    unittest.main()
