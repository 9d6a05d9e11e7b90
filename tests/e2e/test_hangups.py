"""Hang-ups at random moments.

Each run starts a remote call on a fresh catalog, brings it into one of the
places where a call spends its time (typing an add, a long short list going
out, the same list to a caller who has stopped reading, waiting at a More
prompt, a chat, making the lists) and, after a random pause, ends it as a
board sees a caller go: the caller's side closes, or the board sends
SIGHUP, or it ends the door with SIGTERM. Every time the drop file must be
written back exactly once within 2 seconds and the door must end with exit
status 0 within 2 seconds too (a board kills the door soon after a hang-up
or a termination request); Harrow.DAT and both lists must be whole: the entries there
before untouched, an add either absent or complete, lists made before the
hang-up as they were or new and whole.

HARROW_HANGUP_RUNS sets the number of runs (default 18: each place with each
ending once, then random ones), HARROW_HANGUP_SEED replays a run's choices;
HARROW_HANGUP_LIST_ENTRIES sets the size of the catalog for hang-ups while
the lists are made (default 100,000).
"""

import functools
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import make_workdir, remove_workdir  # noqa: E402
from node_calls import (EXIT_LIMIT, FULL_PROMPT, MORE_PROMPT, RECORD_SIZE, Call, DropFileWrites,  # noqa: E402
                        add_keys, board_fields, catalog_records, check_lists_whole, config_lines,
                        environment_number, ENDINGS, end_call, initial_catalog, read_bytes, record,
                        seeded_random, write_config, write_drop_file)

RUNS = environment_number("HARROW_HANGUP_RUNS", 18)
VIEW_ENTRIES = 10000
LIST_ENTRIES = environment_number("HARROW_HANGUP_LIST_ENTRIES", 100000)
CHAT_GREETING = b"This is Sam Sysop."
# How long a door that misses the limit is waited for before the run fails.
EXIT_WAIT = 10.0
WATCH_PAUSE = 0.005
# The longest random pause before the hang-up in each place, in seconds:
# about as long as the place lasts on a quiet machine.
PAUSES = {"add": 0.03, "view": 0.02, "stalled": 0.3, "more": 0.2, "chat": 0.2, "lists": 0.08}


@functools.lru_cache(maxsize=None)
def catalog_bytes(entries):
    """A catalog's bytes, made once for each size the runs use."""
    return b"".join(record(**fields) for fields in initial_catalog(entries))


class HangUpRun:
    """One call hung up in one place."""

    def __init__(self, rng, place):
        self.rng = rng
        self.place = place
        entries = LIST_ENTRIES if place == "lists" else VIEW_ENTRIES
        self.directory = make_workdir([])
        write_config(self.directory, "DOOR.CFG", config_lines())
        write_drop_file(self.directory)
        self.initial_bytes = catalog_bytes(entries)
        with open(self.path("Harrow.DAT"), "wb") as catalog:
            catalog.write(self.initial_bytes)
        self.added = board_fields("Hung Up Board", comments="typed before the hang-up")
        self.writes = DropFileWrites(self.directory, "DOOR.SYS")
        self.call = Call(self.directory)

    def path(self, name):
        return os.path.join(self.directory, name)

    def enter_place(self):
        """Brings the call to its place; the hang-up follows a random pause."""
        call = self.call
        call.reach_menu()
        if self.place == "add":
            answers = add_keys(self.added).split(b"\r")
            typed = self.rng.randrange(1, len(answers))
            call.command(b"A\r" + b"\r".join(answers[:typed]) + b"\r")
        elif self.place == "view":
            call.command(b"S\r")
            call.read_until(MORE_PROMPT)
            call.forget_output()
            call.send(b"C")
        elif self.place == "stalled":
            call.command(b"S\r")
            call.read_until(MORE_PROMPT)
            call.stall()
            call.send(b"C")
        elif self.place == "more":
            call.command(b"S\r")
            call.read_until(MORE_PROMPT)
        elif self.place == "chat":
            call.press("F10")
            call.read_until(CHAT_GREETING)
            call.send(b"hello from the caller ")
        elif self.place == "lists":
            # Lists made once to the end, so that old lists exist when the
            # second making is cut off.
            call.command(b"M\r")
            call.read_until(FULL_PROMPT)
            call.command(b"M\r")

    def end(self, how):
        time.sleep(self.rng.uniform(0, PAUSES[self.place]))
        return end_call(self.call, how)

    def wait_end(self, moment):
        """The exit status, and the seconds from moment until the door was
        gone and until its drop file was written back."""
        written = None
        while self.call.process.poll() is None:
            now = time.monotonic()
            if now - moment > EXIT_WAIT:
                raise AssertionError("the door still runs %.0f s later" % EXIT_WAIT)
            if written is None and self.writes.writes():
                written = now - moment
            time.sleep(WATCH_PAUSE)
        gone = time.monotonic() - moment
        if written is None:
            written = gone if self.writes.writes() else float("inf")
        return self.call.process.returncode, gone, written

    def check_catalog(self):
        """The entries there before untouched; an add absent or whole."""
        data = read_bytes(self.path("Harrow.DAT"))
        records = catalog_records(data)
        if data[:len(self.initial_bytes)] != self.initial_bytes:
            raise AssertionError("entries there before the call changed")
        extra = records[len(self.initial_bytes) // RECORD_SIZE:]
        if extra not in ([], [record(**self.added)]):
            raise AssertionError("Harrow.DAT gained %d records: %r" % (len(extra), extra[:1]))

    def close(self):
        self.call.close()
        self.writes.close()
        remove_workdir(self.directory)


class HangUps(unittest.TestCase):
    def test_hang_ups_at_random_moments_end_the_call_cleanly(self):
        rng, seed = seeded_random("HARROW_HANGUP_SEED")
        # Every place with every ending first, then random ones.
        pairs = [(place, how) for place in sorted(PAUSES) for how in ENDINGS]
        for number in range(RUNS):
            place, how = pairs[number] if number < len(pairs) else rng.choice(pairs)
            run = HangUpRun(rng, place)
            try:
                run.enter_place()
                moment = run.end(how)
                with self.subTest(run=number, place=place, how=how, seed=seed):
                    status, gone, written = run.wait_end(moment)
                    self.assertEqual(status, 0)
                    self.assertEqual(run.writes.writes(), 1, "drop file writes")
                    self.assertLess(written, EXIT_LIMIT, "the drop file came back after %.2f s" % written)
                    self.assertLess(gone, EXIT_LIMIT, "the door took %.2f s to end" % gone)
                    run.check_catalog()
                    check_lists_whole(run.directory)
            finally:
                run.close()


if __name__ == "__main__":
    unittest.main()
