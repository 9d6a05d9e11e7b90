"""Watching a node's local screen from another terminal.

The door starts as a board starts it today: the caller on its standard input
and output (STDIO), a pseudo-terminal, and no local screen shown anywhere.
`harrowfile WATCH 1` on a second pseudo-terminal, rendered by pyte, must show
that node's screen with its status rows and send the sysop's keys: F10
starts a chat, a line goes each way, Escape ends it, F5 runs a shell on the
watcher's own terminal, and the detach key leaves the call running with the
caller none the wiser. Several watchers see the same screen and each one's
keys count; closing a watcher's terminal detaches it. Another user's connection is refused; a door killed
outright leaves a socket the next start of its node replaces; without a usable
run directory the call runs all the same.
"""

import fcntl
import os
import select
import signal
import socket
import subprocess
import sys
import termios
import struct
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (BINARY, KEYS, Terminal, make_workdir, remove_workdir, sample_config,  # noqa: E402
                     set_window_size, wait_until)
from test_call_faults import process_runs  # noqa: E402
from test_remote_caller import door_sys  # noqa: E402

NODE = "1"
CALLER = "JOHN SMITH"
MENU_PROMPT = "Which one? <A S E R>"
STATUS_ROW, STATUS_ROW_2 = 23, 24
DETACH_KEY = b"\x1d"  # Ctrl-]
UNUSED_UID = 65534
EXIT_LIMIT = 5.0
WRITE_BACK_LIMIT = 2.0
KEY_FRAME = b"K"
F5_KEY = b"\0\x3f"  # an extended key: 0, then F5's scan code
SHELL_WAIT_TEXT = "Sysop has exited to DOS, please wait..."


def _take_controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class PtyProgram:
    """A program on a pseudo-terminal of its own, whose output pyte renders."""

    def __init__(self, args, cwd, env, controlling=True, user=None):
        master, slave = os.openpty()
        set_window_size(slave, 25, 80)
        self.terminal = Terminal(master)
        environment = dict(os.environ, TERM="xterm", ESCDELAY="25")
        environment.update(env)
        for name in [name for name, value in environment.items() if value is None]:
            del environment[name]
        as_user = {} if user is None else {"user": user[0], "group": user[1], "extra_groups": []}
        self.process = subprocess.Popen(
            [BINARY] + args, cwd=cwd, env=environment, stdin=slave, stdout=slave, stderr=slave,
            start_new_session=True, preexec_fn=_take_controlling_terminal if controlling else None,
            **as_user)
        os.close(slave)
        self._reader = threading.Thread(target=self._pump, daemon=True)
        self._reader.start()

    def _pump(self):
        while not self.terminal.closed:
            try:
                ready, _, _ = select.select([self.terminal.master], [], [], 0.05)
                data = os.read(self.terminal.master, 65536) if ready else None
            except (OSError, ValueError):
                return
            if data == b"":
                return
            if data:
                self.terminal.feed(data)

    def send(self, data):
        self.terminal.send(data)

    def wait_for(self, text, timeout=10.0):
        self.terminal.wait_for(text, timeout)

    def wait_exit(self, timeout=EXIT_LIMIT):
        return self.process.wait(timeout=timeout)

    def hang_up(self):
        """Closes the terminal, as closing a terminal window does."""
        if self.terminal.closed:
            return
        self.terminal.closed = True
        self._reader.join(timeout=2)
        os.close(self.terminal.master)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.hang_up()


class NodeOnStandardIo(unittest.TestCase):
    """A door on node 1 with its caller on standard I/O, waiting at the menu."""

    door_has_controlling_terminal = True

    def setUp(self):
        self.workdir = make_workdir(sample_config(title_mode="1"), {"DOOR.SYS": door_sys()})
        self.addCleanup(remove_workdir, self.workdir)
        self.run_directory = os.path.join(self.workdir, "run")
        self.env = {"HARROW_RUN_DIR": self.run_directory}
        self.socket_path = os.path.join(self.run_directory, "node%s.sock" % NODE)
        self.caller = self.start_door()

    def start_door(self, env=None):
        door = PtyProgram(["DOOR.CFG", "STDIO"], self.workdir, dict(self.env, **(env or {})),
                          self.door_has_controlling_terminal)
        self.addCleanup(door.close)
        door.wait_for(MENU_PROMPT)
        return door

    def attach(self, env=None):
        watcher = PtyProgram(["WATCH", NODE], self.workdir, dict(self.env, **(env or {})))
        self.addCleanup(watcher.close)
        watcher.wait_for(MENU_PROMPT)
        return watcher

    def watch_command(self, *args, **kwargs):
        return subprocess.run([BINARY, "WATCH"] + list(args), env=dict(os.environ, **self.env),
                              capture_output=True, text=True, timeout=10, **kwargs)


class WatcherAtTheNode(NodeOnStandardIo):

    def test_watcher_sees_the_screen_chats_and_detaches_while_the_call_goes_on(self):
        before = self.caller.terminal.bytes_seen()
        watcher = self.attach()
        wait_until(lambda: CALLER in watcher.terminal.lines()[STATUS_ROW],
                   lambda: "status rows:\n" + "\n".join(watcher.terminal.lines()[STATUS_ROW:]))
        self.assertIn("Timeleft", watcher.terminal.lines()[STATUS_ROW])
        self.assertIn("Harrowfile", watcher.terminal.lines()[STATUS_ROW_2])

        watcher.send(KEYS["F10"])
        self.caller.wait_for("Sysop started chat")
        watcher.wait_for("Sysop started chat")
        watcher.send("Hello from the sysop\r")
        self.caller.wait_for("Hello from the sysop")
        self.caller.send("Hi there sysop\r")
        watcher.wait_for("Hi there sysop")
        watcher.send(KEYS["ESC"])
        self.caller.wait_for("Sysop ended chat")
        watcher.wait_for("Sysop ended chat")

        watcher.send(DETACH_KEY)
        self.assertEqual(watcher.wait_exit(), 0)
        watcher.wait_for("Detached from node 1")
        self.assertIsNone(self.caller.process.poll())

        # The call goes on, and the caller saw nothing of the watcher.
        self.caller.send("A\r")
        self.caller.wait_for("Name of BBS?")
        seen = self.caller.terminal.bytes_seen()[len(before):]
        for trace in (b"Detached", b"WATCH", b"node1"):
            self.assertNotIn(trace, seen)
        self.caller.send("\r")
        self.caller.wait_for(MENU_PROMPT)
        self.caller.send("R\r")
        self.assertEqual(self.caller.wait_exit(), 0)
        wait_until(lambda: not os.path.exists(self.socket_path), lambda: "the socket stayed")

    def test_shell_from_a_watcher_runs_on_the_watchers_terminal(self):
        watcher = self.attach({"SHELL": "/bin/sh"})
        watcher.send(KEYS["F5"])
        self.caller.wait_for("Sysop has exited to DOS, please wait...")
        watcher.send("echo shell-$((6*7))\r")
        watcher.wait_for("shell-42")
        self.assertNotIn("shell-42", self.caller.terminal.text())
        watcher.send("exit\r")
        self.caller.wait_for("Thank you for waiting!")
        watcher.wait_for("Thank you for waiting!")
        watcher.send(KEYS["F10"])
        self.caller.wait_for("Sysop started chat")

    def test_several_watchers_see_the_screen_and_keys_from_any_count(self):
        first = self.attach()
        second = self.attach()
        first.send(KEYS["F10"])
        second.wait_for("Sysop started chat")
        second.send("From the second watcher\r")
        self.caller.wait_for("From the second watcher")
        first.wait_for("From the second watcher")

        # Closing a watcher's terminal detaches it; the others and the call go on.
        first.hang_up()
        first.wait_exit()
        self.caller.send("Still here\r")
        second.wait_for("Still here")
        second.send(KEYS["ESC"])
        self.caller.wait_for("Sysop ended chat")

    def test_listing_names_the_caller_of_each_running_node(self):
        listed = self.watch_command()
        self.assertEqual(listed.returncode, 0)
        self.assertIn("Node 1: JOHN SMITH", listed.stdout)
        self.assertIn("No door is running on node 7", self.watch_command("7").stdout)


class WatchSocketSafety(NodeOnStandardIo):

    def test_socket_is_for_the_doors_user_alone(self):
        self.assertEqual(os.stat(self.run_directory).st_mode & 0o777, 0o700)
        self.assertEqual(os.stat(self.socket_path).st_mode & 0o777, 0o600)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to connect as another user")
    def test_connection_from_another_user_is_refused(self):
        child = os.fork()
        if child == 0:
            outcome = 1
            try:
                os.setgid(UNUSED_UID)
                os.setuid(UNUSED_UID)
                connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                connection.settimeout(5)
                try:
                    connection.connect(self.socket_path)
                    outcome = 0 if connection.recv(1) == b"" else 2
                except PermissionError:
                    outcome = 0
            finally:
                os._exit(outcome)
        _, status = os.waitpid(child, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        refused = self.watch_command(NODE, user=UNUSED_UID, group=UNUSED_UID)
        self.assertIn("No door is running on node 1", refused.stdout)
        self.caller.send("A\r")
        self.caller.wait_for("Name of BBS?")

    def test_killed_doors_socket_is_replaced_at_the_nodes_next_start(self):
        os.killpg(self.caller.process.pid, signal.SIGKILL)
        self.caller.process.wait()
        self.assertTrue(os.path.exists(self.socket_path))
        self.start_door()
        watcher = self.attach()
        watcher.wait_for(CALLER)

    def test_without_a_run_directory_the_call_runs_on(self):
        blocked = os.path.join(self.workdir, "blocked")
        with open(blocked, "w") as file:
            file.write("a file where the run directory would be")
        door = self.start_door({"HARROW_RUN_DIR": blocked})
        door.send("A\r")
        door.wait_for("Name of BBS?")
        self.assertNotIn("not offered", door.terminal.text())


def frame(kind, payload=b""):
    return kind + struct.pack("<H", len(payload)) + payload


class EndOfCallDuringAWatchersShell(NodeOnStandardIo):
    """The call ends while the F5 shell a watcher asked for is out of the door's hands.

    The caller's terminal is not the door's controlling terminal, so a hang-up
    brings no SIGHUP: only the line itself tells.
    """

    door_has_controlling_terminal = False

    def setUp(self):
        super().setUp()
        self.drop_file = os.path.join(self.workdir, "DOOR.SYS")
        os.utime(self.drop_file, (0, 0))

    def drop_file_written_back(self):
        return os.stat(self.drop_file).st_mtime > 0

    def silent_watcher(self):
        """Asks for the shell and then neither answers nor reads."""
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(connection.close)
        connection.connect(self.socket_path)
        connection.sendall(frame(KEY_FRAME, F5_KEY))
        self.caller.wait_for(SHELL_WAIT_TEXT)

    def assert_call_ends_with_the_drop_file_written(self, end_call):
        ended = time.monotonic()
        end_call()
        wait_until(self.drop_file_written_back, lambda: "the drop file was not written back",
                   timeout=WRITE_BACK_LIMIT)
        self.assertLess(time.monotonic() - ended, WRITE_BACK_LIMIT)
        self.assertEqual(self.caller.wait_exit(WRITE_BACK_LIMIT), 0)

    def test_caller_hanging_up_leaves_the_watchers_shell_running(self):
        with open(os.path.join(self.workdir, "shell.sh"), "w") as handle:
            handle.write("#!/bin/sh\necho $$ > shell.pid\n"
                         "while [ ! -f shell-may-end ]; do sleep 0.05; done\n")
        os.chmod(os.path.join(self.workdir, "shell.sh"), 0o755)
        watcher = self.attach({"SHELL": os.path.join(self.workdir, "shell.sh")})
        watcher.send(KEYS["F5"])
        pid_file = os.path.join(self.workdir, "shell.pid")
        wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file) > 0,
                   lambda: "the watcher's shell did not start")
        with open(pid_file) as handle:
            shell = int(handle.read())

        self.assert_call_ends_with_the_drop_file_written(self.caller.hang_up)
        self.assertTrue(process_runs(shell), "the watcher's shell was ended with the call")
        open(os.path.join(self.workdir, "shell-may-end"), "w").close()
        self.assertEqual(watcher.wait_exit(), 0)
        watcher.wait_for("The door on node 1 has ended")

    def test_silent_watcher_holds_no_call(self):
        for name, end_call in (
                ("caller hangs up", lambda: self.caller.hang_up()),
                ("SIGHUP", lambda: self.caller.process.send_signal(signal.SIGHUP)),
                ("SIGTERM", lambda: self.caller.process.send_signal(signal.SIGTERM))):
            with self.subTest(name):
                if self.caller.process.poll() is not None:
                    self.caller = self.start_door()
                    os.utime(self.drop_file, (0, 0))
                self.silent_watcher()
                self.assert_call_ends_with_the_drop_file_written(end_call)


if __name__ == "__main__":
    unittest.main()
