"""Throughput of a long list to the caller: the short list of a catalog of
10,000 entries, run continuously (answer "C" at the first More prompt), timed
from the answer to the press-any-key prompt after the list. The same bytes
are then pushed by cat through a pseudo-terminal in the same raw mode, and
the two times are compared (target: the door within 2 times cat).

The door and cat take turns, several rounds, and the medians are compared,
so that a burst of other work on the machine weighs on both alike.
HARROWFILE names the binary.
"""

import os
import select
import subprocess
import sys
import tempfile
import time
import tty

from door_runner import DoorProcess, make_workdir, median

ENTRIES = 10000
MORE_PROMPT = b"ontinous? "
END_PROMPT = b"ANY KEY"
ROUNDS = 5
CAT_RUNS_PER_ROUND = 3
TARGET_RATIO = 2.0


def door_list_time():
    door = DoorProcess(make_workdir(ENTRIES))
    try:
        door.reach_menu()
        door.send(b"S\r")
        start = door.read_until(MORE_PROMPT)
        began = time.perf_counter()
        door.send(b"C")
        end = door.read_until(END_PROMPT, timeout=120, start=start)
        elapsed = time.perf_counter() - began
        return elapsed, bytes(door.received[start:end])
    finally:
        door.close()


def cat_time(path, size):
    master, slave = os.openpty()
    tty.setraw(slave)
    try:
        began = time.perf_counter()
        cat = subprocess.Popen(["cat", path], stdout=slave)
        got = 0
        while got < size:
            ready, _, _ = select.select([master], [], [], 30)
            if not ready:
                raise TimeoutError("cat stalled")
            got += len(os.read(master, 65536))
        elapsed = time.perf_counter() - began
        cat.wait()
        return elapsed
    finally:
        os.close(master)
        os.close(slave)


def main():
    door_seconds = []
    cat_seconds = []
    listed = b""
    with tempfile.NamedTemporaryFile(prefix="harrow-list-") as copy:
        for _ in range(ROUNDS):
            seconds, listed = door_list_time()
            door_seconds.append(seconds)
            copy.seek(0)
            copy.truncate()
            copy.write(listed)
            copy.flush()
            cat_seconds += [cat_time(copy.name, len(listed)) for _ in range(CAT_RUNS_PER_ROUND)]
    door_median = median(door_seconds)
    cat_median = median(cat_seconds)
    ratio = door_median / cat_median
    print("list of %d entries, %d bytes: door %.3f s (median of %d, fastest %.3f s), cat %.3f s (median of %d), "
          "ratio %.2f (target: within %.0f times cat)"
          % (ENTRIES, len(listed), door_median, len(door_seconds), min(door_seconds), cat_median, len(cat_seconds),
             ratio, TARGET_RATIO))
    return 0 if ratio <= TARGET_RATIO else 1


if __name__ == "__main__":
    sys.exit(main())
