"""harrowfile --help and harrowfile --version.

Both answer on standard output with exit status 0 before anything else
happens: the door directory (a configuration beside it, as a sysop would try
it) is left exactly as it was, the run directory for watch sockets is not
made, and the sysop's terminal on standard input and error sees nothing (no
screen drawn, no message).
"""

import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import BINARY, sample_config  # noqa: E402

SWITCHES = ["LOCAL", "DROPFILE=", "DOOR32", "STDIO", "SOCKET=", "DEVICE=", "UTF8", "LOCKED:"]


def directory_listing(top):
    return sorted(os.path.relpath(os.path.join(root, name), top)
                  for root, dirs, files in os.walk(top) for name in dirs + files)


class ProgramInfo(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="harrow-info-")
        self.addCleanup(shutil.rmtree, self.directory, True)
        self.runtime = os.path.join(self.directory, "runtime")
        os.mkdir(self.runtime, 0o700)
        with open(os.path.join(self.directory, "DOOR.CFG"), "w") as handle:
            handle.write("\r\n".join(sample_config()) + "\r\n")

    def ask(self, request):
        """Runs the program with request as its only argument, the sysop's
        terminal on standard input and error; returns status, standard
        output and what reached the terminal."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, TERM="xterm")
        environment.pop("HARROW_RUN_DIR", None)
        before = directory_listing(self.directory)
        try:
            finished = subprocess.run([BINARY, request], cwd=self.directory, stdin=slave,
                                      stdout=subprocess.PIPE, stderr=slave, env=environment,
                                      timeout=10)
        finally:
            os.close(slave)
        self.assertEqual(directory_listing(self.directory), before, "files changed by " + request)
        shown = b""
        while select.select([master], [], [], 0.2)[0]:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        return finished.returncode, finished.stdout.decode(), shown

    def test_help_prints_the_usage(self):
        status, output, shown = self.ask("--help")
        self.assertEqual(status, 0)
        self.assertTrue(output.startswith("Usage: harrowfile"), output)
        for switch in SWITCHES + ["WATCH", "--version"]:
            self.assertIn(switch, output)
        self.assertEqual(shown, b"")

    def test_version_prints_name_and_version(self):
        status, output, shown = self.ask("--version")
        self.assertEqual(status, 0)
        self.assertRegex(output, re.compile(r"\Aharrowfile \d+(\.\d+)+\n\Z"))
        self.assertEqual(shown, b"")


if __name__ == "__main__":
    unittest.main()
