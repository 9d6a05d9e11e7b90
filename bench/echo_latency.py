"""Echo latency of a key typed by the caller: the time from the caller's key
reaching the line to its echo coming back, at the menu prompt. A key and a
backspace alternate so that the one-character answer never fills up.

Prints the median and the 90th percentile in milliseconds (target: median
under 2 ms). HARROWFILE names the binary.
"""

import sys
import time

from door_runner import DoorProcess, make_workdir, median

ROUNDS = 200
KEY = b"x"
BACKSPACE = b"\x08"
ERASED = b"\x08 \x08"
TARGET_MILLISECONDS = 2.0


def timed_echo(door, key, echo):
    start = len(door.received)
    began = time.perf_counter()
    door.send(key)
    door.read_until(echo, timeout=5, start=start)
    return (time.perf_counter() - began) * 1000


def main():
    door = DoorProcess(make_workdir())
    try:
        door.reach_menu()
        samples = []
        for _ in range(ROUNDS):
            samples.append(timed_echo(door, KEY, KEY))
            samples.append(timed_echo(door, BACKSPACE, ERASED))
    finally:
        door.close()
    samples.sort()
    typical = median(samples)
    print("echo latency: median %.3f ms, 90th percentile %.3f ms over %d keys (target: median under %.0f ms)"
          % (typical, samples[int(len(samples) * 0.9)], len(samples), TARGET_MILLISECONDS))
    return 0 if typical < TARGET_MILLISECONDS else 1


if __name__ == "__main__":
    sys.exit(main())
