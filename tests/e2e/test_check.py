"""harrowfile CHECK through the real binary: a good set-up passes with exit
status 0, and each failure is named on a PROBLEM line with its path or value
and ends with exit status 1, without a call started or a file written.
"""

import os
import pwd
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import BINARY, make_user, make_workdir, remove_user, remove_workdir, sample_config  # noqa: E402
from test_connections import crlf_lines, door_sys  # noqa: E402
from test_shared_directory import mount_table  # noqa: E402

def snapshot(directory):
    """Every name under the directory with its size and modification time."""
    seen = {}
    for root, dirs, files in os.walk(directory):
        for name in dirs + files:
            path = os.path.join(root, name)
            status = os.lstat(path)
            seen[path] = (status.st_size, status.st_mtime_ns)
    return seen


class Check(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        """A second local user for the cases of another user's files; removed
        when the suite is done."""
        cls.other = make_user("hfcheck") if os.geteuid() == 0 else None

    @classmethod
    def tearDownClass(cls):
        if cls.other is not None:
            remove_user(cls.other)

    def other_user(self):
        if self.other is None:
            self.skipTest("no second user could be made (needs root and useradd)")
        return pwd.getpwnam(self.other[0])

    def setUp(self):
        config = sample_config(drop_file="node1/DOOR.SYS")
        config[4] = "lists/BBSLIST.TXT"
        config[5] = "lists/BBSLIST.ANS"
        self.directory = make_workdir(config, {"Harrow.DAT": b""})
        self.addCleanup(remove_workdir, self.directory)
        os.chmod(self.directory, 0o755)
        for sub in ("node1", "lists"):
            os.mkdir(self.path(sub))
        self.write("node1/DOOR.SYS", crlf_lines(door_sys()))
        self.environment = dict(os.environ, HARROW_RUN_DIR=self.path("run"))

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, text):
        with open(self.path(name), "w") as handle:
            handle.write(text)

    def check(self, *switches, stdin=subprocess.PIPE, user=None):
        command = [BINARY, "CHECK", "DOOR.CFG"] + list(switches)
        if user is not None:
            command = ["setpriv", "--reuid", str(user.pw_uid), "--regid", str(user.pw_gid),
                       "--clear-groups"] + command
        before = snapshot(self.directory)
        result = subprocess.run(command, cwd=self.directory, env=self.environment, stdin=stdin,
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(snapshot(self.directory), before, "CHECK changed the door directory")
        self.assertEqual(result.stderr, "")
        return result

    def problems(self, result):
        return [line for line in result.stdout.splitlines() if line.startswith("PROBLEM")]

    def assert_problem(self, result, *expected):
        """Exit status 1 and a PROBLEM line naming everything expected."""
        self.assertEqual(result.returncode, 1, result.stdout)
        named = [line for line in self.problems(result) if all(text in line for text in expected)]
        self.assertTrue(named, "no PROBLEM line names %r:\n%s" % (expected, result.stdout))

    def test_a_good_set_up_passes(self):
        result = self.check("STDIO")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(self.problems(result), [])
        self.assertIn('caller "JOHN SMITH"', result.stdout)
        self.assertIn("STDIO, standard input a pipe", result.stdout)
        self.assertIn("SECRET42" in result.stdout, [False], "the password is shown")
        self.assertTrue(result.stdout.rstrip().endswith("a call would start."))

    def test_each_failure_is_named(self):
        def missing_config():
            os.remove(self.path("DOOR.CFG"))

        def short_config():
            with open(self.path("DOOR.CFG")) as handle:
                lines = handle.read().splitlines()
            self.write("DOOR.CFG", "\r\n".join(lines[:7]) + "\r\n")

        def missing_drop_file():
            os.remove(self.path("node1/DOOR.SYS"))

        def directory_for_catalog():
            os.remove(self.path("Harrow.DAT"))
            os.mkdir(self.path("Harrow.DAT"))

        def directory_for_list():
            os.mkdir(self.path("lists/BBSLIST.ANS"))

        def damaged_drop_file():
            self.write("node1/DOOR.SYS", crlf_lines(door_sys()[:5]))

        def list_directory_missing():
            os.rmdir(self.path("lists"))

        cases = [
            ("missing configuration", missing_config, [], ["DOOR.CFG", "No such file"]),
            ("configuration cut short", short_config, [], ["DOOR.CFG", "7 of its 9 lines"]),
            ("missing drop file", missing_drop_file, [], ["node1/DOOR.SYS", "No such file"]),
            ("drop file too short", damaged_drop_file, [], ["node1/DOOR.SYS", "ends at line 5"]),
            ("directory for the catalog", directory_for_catalog, [], ["Harrow.DAT", "directory"]),
            ("directory for a list", directory_for_list, [], ["lists/BBSLIST.ANS", "directory"]),
            ("list directory missing", list_directory_missing, [], ["lists/BBSLIST.TXT"]),
            ("handle that is no socket", None, ["SOCKET=0"], ["telnet socket 0", "not a connected socket"]),
            ("a device that is no terminal", None, ["DEVICE=/dev/null"], ["/dev/null", "no terminal"]),
            ("a device that is not there", None, ["DEVICE=/dev/ttyNOPE"], ["/dev/ttyNOPE", "No such"]),
            ("CONNECT= off this machine", None, ["CONNECT=192.0.2.1:23"], ["CONNECT=192.0.2.1:23"]),
        ]
        for label, damage, switches, expected in cases:
            with self.subTest(label):
                self.setUp()
                if damage:
                    damage()
                with open(os.devnull) as nothing:
                    # Standard input a file, not the socket SOCKET=0 says.
                    result = self.check(*(switches or ["STDIO"]), stdin=nothing)
                self.assert_problem(result, *expected)

    def test_a_title_mode_out_of_range_is_a_warning(self):
        with open(self.path("DOOR.CFG")) as handle:
            lines = handle.read().splitlines()
        self.write("DOOR.CFG", "\r\n".join(lines[:8] + ["7"]) + "\r\n")
        result = self.check("STDIO")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("title mode 7, is out of range", result.stdout)

    def test_a_link_owned_by_another_user(self):
        user = self.other_user()
        os.chmod(self.path("lists"), 0o777)
        self.write("lists/real.txt", "old list")
        os.symlink("real.txt", self.path("lists/BBSLIST.TXT"))
        os.lchown(self.path("lists/BBSLIST.TXT"), user.pw_uid, user.pw_gid)
        # Another node's drop file, linked into this node's open directory.
        os.chmod(self.path("node1"), 0o777)
        os.mkdir(self.path("node2"))
        self.write("node2/DOOR.SYS", crlf_lines(door_sys(name="OTHER NODE")))
        os.remove(self.path("node1/DOOR.SYS"))
        os.symlink("../node2/DOOR.SYS", self.path("node1/DOOR.SYS"))
        os.lchown(self.path("node1/DOOR.SYS"), user.pw_uid, user.pw_gid)
        result = self.check("STDIO")
        for link in ("lists/BBSLIST.TXT", "node1/DOOR.SYS"):
            self.assert_problem(result, link, "not following the link", user.pw_name)
        self.assertNotIn("OTHER NODE", result.stdout)

    def test_a_list_another_user_put_in_an_open_directory(self):
        user = self.other_user()
        os.chmod(self.path("lists"), 0o777)
        self.write("lists/BBSLIST.TXT", "a list of someone else's")
        os.chmod(self.path("lists/BBSLIST.TXT"), 0o666)
        os.chown(self.path("lists/BBSLIST.TXT"), user.pw_uid, user.pw_gid)
        result = self.check("STDIO")
        self.assert_problem(result, "lists/BBSLIST.TXT", "not writing", user.pw_name,
                            "a directory others may write")

    def test_a_drop_file_another_user_put_in_an_open_node_directory(self):
        user = self.other_user()
        os.chmod(self.path("node1"), 0o777)
        self.write("node1/DOOR.SYS", crlf_lines(door_sys(name="OTHER NODE")))
        os.chown(self.path("node1/DOOR.SYS"), user.pw_uid, user.pw_gid)
        result = self.check("STDIO")
        self.assert_problem(result, "node1/DOOR.SYS", "not reading", user.pw_name,
                            "a directory others may write", "have the door's user own it")
        self.assertNotIn("OTHER NODE", result.stdout)

    def test_a_directory_the_door_may_not_write(self):
        nobody = pwd.getpwnam("nobody")
        os.chmod(self.path("Harrow.DAT"), 0o666)
        os.chmod(self.path("lists"), 0o777)
        result = self.check("STDIO", user=nobody)
        self.assert_problem(result, "door directory " + os.path.realpath(self.directory),
                            "not writable")
        self.assertEqual(len(self.problems(result)), 1, result.stdout)
        self.assertIn("node1/DOOR.SYS cannot be written back", result.stdout)

    def test_an_error_log_the_door_may_not_write_is_a_warning(self):
        self.write("BBSERROR.LOG", "old errors")
        os.chmod(self.path("Harrow.DAT"), 0o666)
        os.chmod(self.directory, 0o777)
        os.chmod(self.path("lists"), 0o777)
        result = self.check("STDIO", user=pwd.getpwnam("nobody"))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("WARNING  error log " + self.path("BBSERROR.LOG") + " cannot be read and "
                      "written", result.stdout)

    def test_a_share_whose_locks_stay_local_is_a_warning(self):
        table = self.path("lists/mountinfo")
        with open(table, "w") as handle:
            handle.write(mount_table(self.directory, "fuse.sshfs", "bbs@server:/bbs", "rw"))
        self.environment["HARROW_MOUNT_TABLE"] = table
        result = self.check("STDIO")
        self.assertEqual(result.returncode, 0, result.stdout)
        warnings = [line for line in result.stdout.splitlines()
                    if line.startswith("WARNING") and "FUSE" in line]
        self.assertEqual(len(warnings), 1, result.stdout)
        self.assertIn("bbs@server:/bbs", warnings[0])


if __name__ == "__main__":
    unittest.main()
