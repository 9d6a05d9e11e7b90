"""The Debian package as a sysop would install it.

cpack builds the package from the build tree into a directory of its own;
lintian finds no error in it, and it holds the stripped program in /usr/bin,
the manual page and the README compressed, the copyright file in the
machine-readable format, the Debian changelog, the sample configuration
under examples/, a maintainer with an address and the libraries the program
links as dependencies. Skips where cpack's configuration or lintian is
missing.
"""

import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import BINARY, SOURCE  # noqa: E402

CPACK_CONFIG = os.environ.get("HARROW_CPACK_CONFIG", "")
DOC = "usr/share/doc/harrowfile"
COPYRIGHT_FORMAT = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
MAINTAINER = re.compile(r"^\S.* <[^@<>\s]+@[^@<>\s]+\.[^@<>\s]+>$")
LINKED_LIBRARIES = ["libc6", "libncursesw6", "libtinfo6"]


def run(command, **options):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=240, **options)


@unittest.skipUnless(CPACK_CONFIG and os.path.exists(CPACK_CONFIG), "no CPack configuration")
@unittest.skipUnless(shutil.which("lintian"), "lintian is not installed")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="harrow-package-")
        built = run(["cpack", "--config", CPACK_CONFIG, "-B", cls.directory])
        if built.returncode != 0:
            shutil.rmtree(cls.directory, True)
            raise AssertionError("cpack failed:\n" + built.stdout)
        cls.package = next(os.path.join(cls.directory, name)
                           for name in os.listdir(cls.directory) if name.endswith(".deb"))
        cls.tree = os.path.join(cls.directory, "tree")
        subprocess.run(["dpkg-deb", "-x", cls.package, cls.tree], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.package, name]).stdout.strip()

    def path(self, relative):
        return os.path.join(self.tree, relative)

    def test_lintian_finds_no_error(self):
        checked = run(["lintian", "--display-info", self.package])
        errors = [line for line in checked.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], checked.stdout)

    def test_program_is_stripped_and_runs(self):
        program = self.path("usr/bin/harrowfile")
        sections = run(["readelf", "-S", "-W", program]).stdout
        self.assertIn(".text", sections)
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".debug_", sections)
        packaged = run([program, "--version"])
        self.assertEqual(packaged.stdout, run([BINARY, "--version"]).stdout)

    def test_documents_are_there(self):
        with gzip.open(self.path("usr/share/man/man1/harrowfile.1.gz"), "rt") as page:
            manual = page.read()
        self.assertTrue(manual.startswith(".TH HARROWFILE 1"), manual[:80])
        for section in ["SWITCHES", "CONFIGURATION FILE", "WATCH", "FILES", "DIAGNOSTICS",
                        "EXIT STATUS"]:
            heading = re.compile(r'^\.SH "?' + section + r'"?$', re.MULTILINE)
            self.assertRegex(manual, heading, "no section " + section)
        self.assertNotIn("@HARROW", manual)
        with open(self.path(DOC + "/copyright")) as handle:
            copyright_text = handle.read()
        self.assertTrue(copyright_text.startswith(COPYRIGHT_FORMAT + "\n"))
        self.assertRegex(copyright_text, r"\nFiles: \*\nCopyright: .+\nLicense: \S+")
        with gzip.open(self.path(DOC + "/changelog.Debian.gz"), "rt") as handle:
            changelog = handle.read()
        self.assertTrue(changelog.startswith(f"harrowfile ({self.field('Version')}) "), changelog)
        self.assertIn(f"\n -- {self.field('Maintainer')}  ", changelog)
        with gzip.open(self.path(DOC + "/README.md.gz"), "rt") as handle:
            self.assertTrue(handle.read().startswith("# Harrowfile\n"))
        with open(self.path(DOC + "/examples/DOOR.CFG"), "rb") as packaged, \
                open(os.path.join(SOURCE, "sample", "DOOR.CFG"), "rb") as sample:
            self.assertEqual(packaged.read(), sample.read())

    def test_control_fields(self):
        self.assertRegex(self.field("Maintainer"), MAINTAINER)
        version = run([BINARY, "--version"]).stdout.split()[1]
        self.assertTrue(self.field("Version").startswith(version + "-"), self.field("Version"))
        depends = self.field("Depends")
        for library in LINKED_LIBRARIES:
            self.assertRegex(depends, r"(^|, )" + re.escape(library) + r"( \(|,|$)")


if __name__ == "__main__":
    unittest.main()
