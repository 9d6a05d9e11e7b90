"""Processor time of the door while it waits at the menu with a caller
connected, over a quiet stretch of wall-clock time, as a share of one core
(target: under 1%). HARROWFILE names the binary.
"""

import sys
import time

from door_runner import DoorProcess, make_workdir

QUIET_SECONDS = 10.0
SETTLE_SECONDS = 1.0
TARGET_PERCENT = 1.0


def main():
    door = DoorProcess(make_workdir())
    try:
        door.reach_menu()
        time.sleep(SETTLE_SECONDS)
        used_before = door.cpu_seconds()
        began = time.monotonic()
        time.sleep(QUIET_SECONDS)
        used = door.cpu_seconds() - used_before
        elapsed = time.monotonic() - began
    finally:
        door.close()
    percent = 100.0 * used / elapsed
    print("idle at the menu: %.3f s of processor time in %.1f s, %.2f%% of one core (target: under %.0f%%)"
          % (used, elapsed, percent, TARGET_PERCENT))
    return 0 if percent < TARGET_PERCENT else 1


if __name__ == "__main__":
    sys.exit(main())
