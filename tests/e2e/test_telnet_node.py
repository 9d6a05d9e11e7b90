"""The sysop's quick test: scripts/telnet-node.py in front of the real door.

(a) Debian's telnet, on a pseudo-terminal as in an xterm, logs on through
the launcher: its negotiation puts telnet in character mode, so a key
reaches the door without Enter, and telnet stops echoing, so each typed key
shows once (the door's own echo); the caller leaves with R, telnet says the
connection was closed and the launcher's exit status is the door's, 0. The
drop file names the socket. (b) A raw client sees the three offers, gets
every other option it offers or asks for refused, once, and the door starts
after the client's answers.
"""

import os
import pty
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import (BINARY, SOURCE, make_workdir, remove_workdir, sample_config,  # noqa: E402
                     set_window_size, wait_until)
from test_connections import StreamCaller  # noqa: E402

LAUNCHER = os.path.join(SOURCE, "scripts", "telnet-node.py")
PYTHON = "/usr/bin/python3"
TELNET = shutil.which("telnet")
ANY_KEY = "Press [ANY KEY]"
MENU_PROMPT = "Which one? <A S E R>"
IAC, DONT, DO, WONT, WILL = b"\xff", b"\xfe", b"\xfd", b"\xfc", b"\xfb"
ECHO, SGA, TTYPE, NAWS, UNKNOWN = b"\x01", b"\x03", b"\x18", b"\x1f", b"\x63"
OFFERS = IAC + WILL + ECHO + IAC + WILL + SGA + IAC + DO + SGA


class LauncherRun:
    """The launcher and its door in a door directory of their own."""

    def __init__(self, test, node=3):
        self.workdir = make_workdir(sample_config())
        test.addCleanup(remove_workdir, self.workdir)
        self.port_file = os.path.join(self.workdir, "port")
        run_dir = tempfile.mkdtemp(prefix="harrow-run-")
        os.chmod(run_dir, 0o700)
        test.addCleanup(shutil.rmtree, run_dir, True)
        environment = dict(os.environ, TERM="xterm", HARROW_RUN_DIR=run_dir)
        self.process = subprocess.Popen(
            [PYTHON, LAUNCHER, "--port", "0", "--port-file", self.port_file, "--node", str(node),
             "--drop-file", "node%d/door32.sys" % node, "--",
             BINARY, "DOOR.CFG", "DROPFILE={DROPFILE}"],
            cwd=self.workdir, env=environment, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        test.addCleanup(self.stop)
        os.mkdir(os.path.join(self.workdir, "node%d" % node))
        wait_until(lambda: os.path.exists(self.port_file), lambda: "the launcher never listened")
        with open(self.port_file) as handle:
            self.port = int(handle.read())

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stderr.close()


class TelnetCaller(StreamCaller):
    """Debian's telnet on a pseudo-terminal, rendered by pyte."""

    def __init__(self, test, port):
        pid, master = pty.fork()
        if pid == 0:
            os.environ["TERM"] = "xterm"
            os.execv(TELNET, [TELNET, "127.0.0.1", str(port)])
        set_window_size(master, 25, 80)
        super().__init__(master, master)
        self.pid = pid
        test.addCleanup(self.close)

    def prompt_line(self):
        return next((line.rstrip() for line in self.lines() if MENU_PROMPT in line), "")

    def close(self):
        try:
            os.kill(self.pid, 9)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        self.ended.wait(2)
        os.close(self.master)


@unittest.skipUnless(TELNET, "Debian's telnet is not installed")
class TelnetLogOn(unittest.TestCase):
    """(a)"""

    def test_character_mode_without_local_echo(self):
        launcher = LauncherRun(self)
        caller = TelnetCaller(self, launcher.port)
        caller.wait_for(ANY_KEY)
        caller.send(" ")  # no Enter: only a client in character mode sends it now
        caller.wait_for(MENU_PROMPT)
        caller.send("s")
        wait_until(lambda: caller.prompt_line().endswith(">s"), caller.text)
        time.sleep(0.3)  # a local echo would show by now
        self.assertTrue(caller.prompt_line().endswith(MENU_PROMPT + "s"), caller.text())
        caller.send("\r")
        caller.wait_for("BBS Name")
        caller.wait_for(ANY_KEY)
        caller.send(" ")
        caller.wait_for(MENU_PROMPT)
        caller.send("r\r")
        caller.wait_for("Connection closed by foreign host.")
        self.assertEqual(launcher.process.wait(timeout=10), 0)
        with open(os.path.join(launcher.workdir, "node3", "door32.sys")) as handle:
            drop_file = handle.read().split("\n")
        self.assertEqual(drop_file[0].strip(), "2")
        self.assertTrue(drop_file[1].strip().isdigit(), drop_file)
        self.assertEqual(drop_file[10].strip(), "3")


class RawClient(unittest.TestCase):
    """(b)"""

    def read_until(self, connection, wanted, timeout=10.0):
        received = b""
        deadline = time.monotonic() + timeout
        connection.settimeout(0.2)
        while wanted not in received and time.monotonic() < deadline:
            try:
                data = connection.recv(4096)
            except socket.timeout:
                continue
            if not data:
                break
            received += data
        self.assertIn(wanted, received)
        return received

    def test_offers_refusals_and_hand_over(self):
        launcher = LauncherRun(self)
        with socket.create_connection(("127.0.0.1", launcher.port)) as connection:
            self.assertEqual(self.read_until(connection, OFFERS), OFFERS)
            asked = [IAC + WILL + TTYPE, IAC + DO + UNKNOWN, IAC + WILL + NAWS,
                     IAC + WILL + TTYPE]
            connection.sendall(b"".join(asked))
            refusals = IAC + DONT + TTYPE + IAC + WONT + UNKNOWN + IAC + DONT + NAWS
            self.assertEqual(self.read_until(connection, refusals), refusals)
            connection.sendall(IAC + DO + ECHO + IAC + DO + SGA + IAC + WILL + SGA)
            shown = self.read_until(connection, b"Lamplight Harbor BBS")
            self.assertNotIn(IAC + DONT + TTYPE, shown)
            self.assertNotIn(IAC + WONT + ECHO, shown)


if __name__ == "__main__":
    unittest.main()
