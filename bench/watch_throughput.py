"""A watcher that never reads must not slow the caller: the continuous short
list of a 10,000-entry catalog (as list_throughput.py times it) with a watcher
attached to the node that reads the door's greeting and then nothing more,
against the same list with no watcher. The two take turns for fifteen rounds and
the medians are compared (target: within 1.2 times the list without a
watcher, the same allowance for noise as the list against cat). HARROWFILE names the binary.
"""

import os
import socket
import sys
import time

from door_runner import DoorProcess, make_workdir, median
import list_throughput

ROUNDS = 15
TARGET_RATIO = 1.2
NODE_SOCKET = "node1.sock"
FRAME_HEADER = 3
RUN_DIRECTORY_VARIABLE = "HARROW_RUN_DIR"


def start_door(workdir):
    """The door with its watch socket in the scratch directory."""
    saved = os.environ.get(RUN_DIRECTORY_VARIABLE)
    os.environ[RUN_DIRECTORY_VARIABLE] = os.path.join(workdir, "run")
    try:
        return DoorProcess(workdir)
    finally:
        if saved is None:
            del os.environ[RUN_DIRECTORY_VARIABLE]
        else:
            os.environ[RUN_DIRECTORY_VARIABLE] = saved


def read_exactly(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(size - len(data))
        if not chunk:
            raise ConnectionError("the door closed the watch socket")
        data += chunk
    return data


def stalled_watcher(workdir):
    """Attaches and reads only the greeting, so the door has surely taken the
    watcher in; everything after it is left unread."""
    connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    connection.settimeout(10)
    connection.connect(os.path.join(workdir, "run", NODE_SOCKET))
    header = read_exactly(connection, FRAME_HEADER)
    read_exactly(connection, header[1] | header[2] << 8)
    return connection


def list_time(with_watcher):
    door = start_door(make_workdir(list_throughput.ENTRIES))
    watcher = None
    try:
        door.reach_menu()
        if with_watcher:
            watcher = stalled_watcher(door.workdir)
        door.send(b"S\r")
        start = door.read_until(list_throughput.MORE_PROMPT)
        began = time.perf_counter()
        door.send(b"C")
        door.read_until(list_throughput.END_PROMPT, timeout=120, start=start)
        return time.perf_counter() - began
    finally:
        if watcher is not None:
            watcher.close()
        door.close()


def list_times(rounds):
    """Medians of the list without and with a watcher that never reads."""
    alone, watched = [], []
    for _ in range(rounds):
        alone.append(list_time(False))
        watched.append(list_time(True))
    return median(alone), median(watched)


def main():
    alone, watched = list_times(ROUNDS)
    ratio = watched / alone
    print("list of %d entries: %.3f s with a watcher that never reads, %.3f s without (medians of %d), "
          "ratio %.2f (target: within %.1f times)" % (list_throughput.ENTRIES, watched, alone, ROUNDS, ratio,
                                                      TARGET_RATIO))
    return 0 if ratio <= TARGET_RATIO else 1


if __name__ == "__main__":
    sys.exit(main())
