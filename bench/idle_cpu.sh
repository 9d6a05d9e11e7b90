#!/bin/sh
# Prints the processor time the door uses while it waits 10 seconds at the
# main menu in LOCAL mode (target: under 1% of one core).
#
# The door runs on the bundled sample configuration, copied into a scratch
# directory, with the sysop's console on a pseudo-terminal that a terminal
# emulator reads. The script logs on, passes the title screen, waits at the
# menu and reads utime + stime of the door from /proc/<pid>/stat before and
# after the quiet stretch; then it leaves with R.
#
# Usage: bench/idle_cpu.sh [path-of-harrowfile]   (or set HARROWFILE)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
binary=${1:-${HARROWFILE:-$source_dir/build/harrowfile}}
if [ ! -x "$binary" ]; then
  echo "no harrowfile binary at $binary (pass its path or set HARROWFILE)" >&2
  exit 2
fi

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
cp "$source_dir/sample/DOOR.CFG" "$workdir/"

HARROWFILE=$binary WORKDIR=$workdir /usr/bin/python3 - <<'PYTHON'
import fcntl
import os
import struct
import subprocess
import sys
import termios
import threading
import time

import pyte

QUIET_SECONDS = 10.0
SETTLE_SECONDS = 1.0
TARGET_PERCENT = 1.0
STEP_TIMEOUT = 15.0
TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")


class Console:
    """The sysop's terminal: a pseudo-terminal master rendered by pyte."""

    def __init__(self, master):
        self.master = master
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.ByteStream(self.screen)
        self.lock = threading.Lock()
        threading.Thread(target=self._pump, daemon=True).start()

    def _pump(self):
        while True:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.stream.feed(data)

    def shows(self, text):
        with self.lock:
            return any(text in line for line in self.screen.display)

    def wait_for(self, text):
        deadline = time.monotonic() + STEP_TIMEOUT
        while not self.shows(text):
            if time.monotonic() > deadline:
                raise SystemExit("the door never showed %r" % text)
            time.sleep(0.05)

    def type(self, keys):
        os.write(self.master, keys)


def processor_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        # The command name may hold blanks; the fields follow its ")".
        fields = stat.read().rsplit(")", 1)[1].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / TICKS_PER_SECOND


def take_controlling_terminal():
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def main():
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    door = subprocess.Popen([os.environ["HARROWFILE"], "DOOR.CFG", "LOCAL"], cwd=os.environ["WORKDIR"],
                            env=dict(os.environ, TERM="xterm"), stdin=slave, stdout=slave, stderr=slave,
                            start_new_session=True, preexec_fn=take_controlling_terminal)
    os.close(slave)
    console = Console(master)
    try:
        console.wait_for("full complete name")
        console.type(b"JOHN DOE\r")
        console.wait_for("ANSI graphics")
        console.type(b"Y\r")
        console.wait_for("ANY KEY")
        console.type(b"x")
        console.wait_for("Which one?")
        time.sleep(SETTLE_SECONDS)
        used_before = processor_seconds(door.pid)
        began = time.monotonic()
        time.sleep(QUIET_SECONDS)
        used = processor_seconds(door.pid) - used_before
        elapsed = time.monotonic() - began
        console.type(b"R\r")
        door.wait(timeout=STEP_TIMEOUT)
    finally:
        if door.poll() is None:
            door.kill()
            door.wait()
    percent = 100.0 * used / elapsed
    print("idle at the menu (LOCAL): %.2f s of processor time in %.1f s, %.2f%% of one core "
          "(target: under %.0f%%)" % (used, elapsed, percent, TARGET_PERCENT))
    return 0 if percent < TARGET_PERCENT else 1


sys.exit(main())
PYTHON
