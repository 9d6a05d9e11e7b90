"""A door directory shared between machines: the door names at start, in the
system log and on standard error, a catalog whose locks may stay on this
machine, as the mount table gives its mount, and runs the call as ever.

The mounts are faked through HARROW_MOUNT_TABLE, a mount table of the
test's own in the kernel's mountinfo form, with the door directory's real
device numbers.
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import BINARY, make_workdir, remove_workdir, sample_config  # noqa: E402
from test_connections import crlf_lines, door_environment, door_sys  # noqa: E402

WARNING = b"whose locks stay on this machine"


def mount_table(directory, fs_type, source, options):
    """The root file system and a mount on the door directory itself."""
    device = os.stat(directory).st_dev
    real = os.path.realpath(directory)
    return ("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "90 22 %d:%d / %s rw,relatime shared:40 - %s %s %s\n"
            % (os.major(device), os.minor(device), real.replace(" ", "\\040"), fs_type, source,
               options))


# (label, type, source, super options, warned)
MOUNTS = [
    ("sshfs", "fuse.sshfs", "bbs@server:/bbs", "rw,user_id=0,group_id=0", True),
    ("NFSv3 nolock", "nfs", "server:/bbs", "rw,vers=3,hard,nolock,proto=tcp,local_lock=all", True),
    ("NFSv4 local_lock=posix", "nfs4", "server:/bbs", "rw,vers=4.2,hard,local_lock=posix", True),
    ("NFSv4 with its lock manager", "nfs4", "server:/bbs", "rw,vers=4.2,hard,local_lock=none",
     False),
]


def start_fake_mount_table(workdir, table):
    path = os.path.join(workdir, "mountinfo")
    with open(path, "w") as handle:
        handle.write(table)
    return door_environment(HARROW_MOUNT_TABLE=path)


class LockWarningAtStart(unittest.TestCase):
    def test_the_mount_holding_the_catalog_decides(self):
        for label, fs_type, source, options, warned in MOUNTS:
            with self.subTest(label):
                workdir = make_workdir(sample_config(drop_file="DOOR.SYS"),
                                       {"DOOR.SYS": crlf_lines(door_sys()), "Harrow.DAT": b""})
                self.addCleanup(remove_workdir, workdir)
                environment = start_fake_mount_table(
                    workdir, mount_table(workdir, fs_type, source, options))
                door = subprocess.Popen([BINARY, "DOOR.CFG", "STDIO"], cwd=workdir,
                                        env=environment, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(lambda d=door: d.poll() is None and d.kill())
                # The call goes on: the title screen reaches the caller; the
                # end of the caller's input then ends it.
                shown = b""
                while b"Brought to you by" not in shown:
                    data = os.read(door.stdout.fileno(), 4096)
                    self.assertTrue(data, "the door ended before its title screen")
                    shown += data
                door.stdin.close()
                self.assertEqual(door.wait(timeout=10), 0)
                errors = door.stderr.read()
                door.stdout.close()
                door.stderr.close()
                if warned:
                    self.assertEqual(errors.count(WARNING), 1, errors)
                    self.assertIn(source.encode(), errors)
                    self.assertIn(os.path.realpath(os.path.join(workdir, "Harrow.DAT")).encode(),
                                  errors)
                else:
                    self.assertNotIn(WARNING, errors)


if __name__ == "__main__":
    unittest.main()
