"""Sixteen nodes on one catalog at once.

Sixteen doors, each on its own line and drop file and with no terminal (as a
board's daemon starts them), share one Harrow.DAT and one pair of text lists
for a bounded time. Each caller, the board's sysop, adds, changes and
deletes its own entries, views the short list, and makes the lists, in a
seeded random order, while a reader keeps reading both lists.

During the run: every list read is whole; every view shows each entry
written before the view was asked for; after an add, a change, a deletion
or "M", the lists hold every entry written before the command was sent
(apart from those whose deletion had begun by then). Afterwards: every add
is in Harrow.DAT exactly once, byte for byte as typed (with its latest
change) or blanked where it was deleted, the entries there before are
untouched, nothing else is there, and both lists hold exactly the entries in
use. Every door ends with status 0 and its drop file written back once.

Two list makings that overlap are rare in so short a run, so a second test
makes them overlap: one node is stopped in the middle of making the lists
while another adds an entry, and the lists written last must hold it.

HARROW_LOAD_SECONDS sets how long the nodes work (default 8);
HARROW_LOAD_SEED replays a run's order of operations.
"""

import os
import random
import re
import signal
import sys
import threading
import time
import traceback
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import make_workdir, remove_workdir  # noqa: E402
from node_calls import (ANY_CHANGES, FULL_PROMPT, MORE_PROMPT, PRESS_PROMPT, START_TIMEOUT, SYSOP, Call,  # noqa: E402
                        DropFileWrites, add_keys, board_fields, catalog_records, catalog_records_while_shared,
                        check_lists_match_catalog, colour_list_entries, config_lines, deleted_record,
                        environment_number, initial_catalog, making_a_list, plain_list_entries, read_bytes, record,
                        record_name, seeded_random, write_catalog, write_config, write_drop_file)

NODES = 16
WORK_SECONDS = environment_number("HARROW_LOAD_SECONDS", 8.0)
INITIAL_ENTRIES = 40  # more than a page, so the views and selections pause
# The selection prompt takes three digits: entries beyond record 999 can be
# neither changed nor deleted.
HIGHEST_CHOOSABLE = 999
OPERATIONS = (("add", 8), ("view", 3), ("change", 3), ("delete", 2), ("make", 4))
LIST_NAMES = ("BBSLIST.TXT", "BBSLIST.ANS")
READER_PAUSE = 0.005
HELD_ENTRIES = 100000  # list making long enough to be caught under way
SECOND_TURN_WAIT = 2.0
MAX_FAILURES_KEPT = 20
SHOWN_NAME = re.compile(rb"(?:N\d\d-\d{5}|Board \d{5})")


class Ledger:
    """What the nodes have done, with the moments that matter for the
    checks, and the failures they met."""

    def __init__(self):
        self.lock = threading.Lock()
        self.adds = {}  # name -> {"fields", "written", "delete_started"}
        self.initial = set()
        self.failures = []
        self.list_reads = 0
        self.snapshots = 0

    def fail(self, text):
        with self.lock:
            if len(self.failures) < MAX_FAILURES_KEPT:
                self.failures.append(text)

    def written(self, name, fields, moment):
        with self.lock:
            self.adds[name] = {"fields": fields, "written": moment, "delete_started": None}

    def delete_starts(self, name, moment):
        with self.lock:
            self.adds[name]["delete_started"] = moment

    def changed(self, name, hours):
        with self.lock:
            self.adds[name]["fields"]["hours"] = hours

    def required(self, began, ended):
        """Names that must be in a list or view: there before the start, or
        written before began, and not being deleted by ended."""
        with self.lock:
            names = set(self.initial)
            for name, add in self.adds.items():
                deleting = add["delete_started"] is not None and add["delete_started"] < ended
                if add["written"] < began and not deleting:
                    names.add(name)
            return names


class Node:
    """One node's caller: a door of its own, working in a seeded order."""

    def __init__(self, number, directory, ledger, rng):
        self.number = number
        self.directory = directory
        self.ledger = ledger
        self.rng = rng
        self.added = 0
        self.live = []  # own entries not deleted
        # Each drop file in a directory of its own, where the lists' many
        # renames cannot crowd out the events that count its writes.
        drop_directory = os.path.join(directory, "node%02d" % number)
        os.mkdir(drop_directory)
        write_drop_file(drop_directory)
        config = "NODE%02d.CFG" % number
        write_config(directory, config, config_lines(drop_file=os.path.join(drop_directory, "DOOR.SYS")))
        self.writes = DropFileWrites(drop_directory, "DOOR.SYS")
        self.call = Call(directory, config, with_console=False)
        self.status = None

    def work(self, until):
        try:
            self.call.reach_menu()
            while time.monotonic() < until:
                operation = self.choose()
                getattr(self, operation)()
            self.call.command(b"R\r")
            self.status, _ = self.call.wait_exit(START_TIMEOUT)
        except Exception:
            self.ledger.fail("node %d: %s" % (self.number, traceback.format_exc()))

    def choose(self):
        names = [name for name, weight in OPERATIONS for _ in range(weight)]
        while True:
            operation = self.rng.choice(names)
            if operation in ("change", "delete") and not self.choosable():
                continue
            return operation

    def choosable(self):
        return [(name, number) for name, number in self.live if number <= HIGHEST_CHOOSABLE]

    def record_number(self, name):
        # The other nodes go on appending while this one looks for its entry.
        for number, one in enumerate(catalog_records_while_shared(self.path("Harrow.DAT")), 1):
            if record_name(one) == name:
                return number
        raise AssertionError("node %d: %s is not in Harrow.DAT" % (self.number, name))

    def path(self, name):
        return os.path.join(self.directory, name)

    def check_lists(self, began, what):
        """The lists as they stand once the command is done: whole, and
        holding every entry written before it was sent."""
        lists = [(name, entries_of(read_bytes(self.path(name))))
                 for name, entries_of in zip(LIST_NAMES, (plain_list_entries, colour_list_entries))]
        # Taken after the reads: a deletion begun while they ran may already
        # have taken its entry out.
        required = self.ledger.required(began, time.monotonic())
        for name, entries in lists:
            listed = {line[:25].rstrip(b" ").decode("cp437") for line in entries}
            missing = required - listed
            if missing:
                self.ledger.fail("node %d, after %s: %s lacks %d entries written before, e.g. %s"
                                 % (self.number, what, name, len(missing), sorted(missing)[:3]))
        with self.ledger.lock:
            self.ledger.snapshots += 1

    def add(self):
        self.added += 1
        name = "N%02d-%05d" % (self.number, self.added)
        fields = board_fields(name, phone="555-%02d-%05d" % (self.number, self.added),
                              comments="added by node %d" % self.number)
        began = time.monotonic()
        self.call.command(b"A\r" + add_keys(fields))
        self.call.read_until(ANY_CHANGES)
        self.ledger.written(name, fields, time.monotonic())
        self.call.read_until(FULL_PROMPT)
        self.live.append((name, self.record_number(name)))
        self.check_lists(began, "adding " + name)

    def make(self):
        began = time.monotonic()
        self.call.command(b"M\r")
        self.call.read_until(FULL_PROMPT)
        self.check_lists(began, '"M"')

    def view(self):
        began = time.monotonic()
        self.call.forget_output()
        self.call.command(b"S\r")
        self.call.read_until(MORE_PROMPT)
        self.call.send(b"C")
        self.call.read_until(PRESS_PROMPT)
        shown = {name.decode() for name in SHOWN_NAME.findall(bytes(self.call.received))}
        missing = self.ledger.required(began, time.monotonic()) - shown
        if missing:
            self.ledger.fail("node %d: the short list lacks %d entries written before it was asked for, e.g. %s"
                             % (self.number, len(missing), sorted(missing)[:3]))
        self.call.command(b" ")
        self.call.read_until(FULL_PROMPT)
        self.call.forget_output()

    def choose_entry(self, menu_key, prompt, number):
        self.call.command(menu_key + b"\r")
        self.call.read_until(MORE_PROMPT)
        self.call.send(b"N")
        self.call.read_until(prompt)
        self.call.command(b"%d\r" % number)
        self.call.read_until(b"right one?")
        self.call.command(b"Y\r")

    def change(self):
        name, number = self.rng.choice(self.choosable())
        hours = "Changed %02d" % self.rng.randrange(100)
        began = time.monotonic()
        self.choose_entry(b"C", b"Change which one?", number)
        # Enter keeps a field as it is; only the hours change.
        answers = [b""] * 7 + [hours.encode()] + [b""] * 3
        self.call.send(b"".join(answer + b"\r" for answer in answers))
        self.call.read_until(ANY_CHANGES)
        self.ledger.changed(name, hours)
        self.call.command(b"N\r")
        self.call.read_until(FULL_PROMPT)
        self.check_lists(began, "changing " + name)

    def delete(self):
        name, number = self.rng.choice(self.choosable())
        self.ledger.delete_starts(name, time.monotonic())
        began = time.monotonic()
        self.choose_entry(b"D", b"Delete which one?", number)
        self.call.read_until(FULL_PROMPT)
        self.live.remove((name, number))
        self.check_lists(began, "deleting " + name)

    def close(self):
        self.call.close()
        self.writes.close()


class ListReader:
    """Reads both lists again and again while the nodes work; every read
    must be a whole list."""

    def __init__(self, directory, ledger):
        self.directory = directory
        self.ledger = ledger
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while not self.stop.is_set():
            for name, entries_of in zip(LIST_NAMES, (plain_list_entries, colour_list_entries)):
                path = os.path.join(self.directory, name)
                try:
                    data = read_bytes(path)
                except FileNotFoundError:
                    continue
                try:
                    entries_of(data)
                except AssertionError as fault:
                    self.ledger.fail("a read of %s: %s" % (name, fault))
                with self.ledger.lock:
                    self.ledger.list_reads += 1
            time.sleep(READER_PAUSE)

    def finish(self):
        self.stop.set()
        self.thread.join(timeout=10)


class SixteenNodes(unittest.TestCase):
    def test_sixteen_nodes_add_change_delete_view_and_make_lists_at_once(self):
        rng, seed = seeded_random("HARROW_LOAD_SEED")
        directory = make_workdir([])
        self.addCleanup(remove_workdir, directory)
        initial = initial_catalog(INITIAL_ENTRIES)
        write_catalog(directory, initial)
        ledger = Ledger()
        ledger.initial = {fields["name"] for fields in initial}

        nodes = []
        for number in range(1, NODES + 1):
            node = Node(number, directory, ledger, random.Random(rng.randrange(1 << 32)))
            self.addCleanup(node.close)
            nodes.append(node)
        reader = ListReader(directory, ledger)
        until = time.monotonic() + WORK_SECONDS
        workers = [threading.Thread(target=node.work, args=(until,)) for node in nodes]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        reader.finish()

        self.assertEqual(ledger.failures, [], "seed %d" % seed)
        for node in nodes:
            self.assertEqual(node.status, 0, "node %d" % node.number)
            self.assertEqual(node.writes.writes(), 1, "node %d wrote its drop file back" % node.number)
        self.check_catalog(directory, initial, ledger)
        check_lists_match_catalog(directory)
        self.assertGreater(ledger.list_reads, 0)
        print("seed %d: %d adds, %d list checks, %d list reads"
              % (seed, len(ledger.adds), ledger.snapshots, ledger.list_reads), file=sys.stderr)

    def check_catalog(self, directory, initial, ledger):
        """Every add exactly once, as typed or blanked; the first entries
        untouched; nothing else."""
        records = catalog_records(read_bytes(os.path.join(directory, "Harrow.DAT")))
        self.assertEqual(len(records), len(initial) + len(ledger.adds))
        for number, fields in enumerate(initial):
            self.assertEqual(records[number], record(**fields), "entry %d, there before" % (number + 1))
        added = records[len(initial):]
        names = [record_name(one) for one in added]
        blank = deleted_record(SYSOP)
        deleted = [name for name, add in ledger.adds.items() if add["delete_started"] is not None]
        for name, add in ledger.adds.items():
            if add["delete_started"] is not None:
                self.assertNotIn(name, names)
            else:
                self.assertEqual(names.count(name), 1, name)
                self.assertEqual(added[names.index(name)], record(**add["fields"]), name)
        self.assertEqual(sum(one == blank for one in added), len(deleted), "blanked entries")



class OlderReading(unittest.TestCase):
    """Two nodes' list makings, the first held still in the middle (as a
    busy machine may hold it) while the second adds an entry: the lists
    written last must hold that entry."""

    def test_lists_made_from_an_older_reading_never_replace_newer_ones(self):
        directory = make_workdir([])
        self.addCleanup(remove_workdir, directory)
        with open(os.path.join(directory, "Harrow.DAT"), "wb") as catalog:
            catalog.write(record(**board_fields("Board 00001")) * HELD_ENTRIES)
        first, second = (self.node(directory, number) for number in (1, 2))
        first.command(b"M\r")
        self.hold_while_making(first, directory)
        newer = board_fields("Newer Board")
        second.command(b"A\r" + add_keys(newer))
        second.read_until(ANY_CHANGES)
        # The second node may have to wait for its turn until the first goes on.
        second_back = self.back_at_menu(second, SECOND_TURN_WAIT)
        first.process.send_signal(signal.SIGCONT)
        first.read_until(FULL_PROMPT)
        if not second_back:
            second.read_until(FULL_PROMPT)
        for call in (first, second):
            call.command(b"R\r")
            self.assertEqual(call.wait_exit()[0], 0)
        check_lists_match_catalog(directory)

    def node(self, directory, number):
        drop_directory = os.path.join(directory, "node%d" % number)
        os.mkdir(drop_directory)
        write_drop_file(drop_directory)
        config = "NODE%d.CFG" % number
        write_config(directory, config, config_lines(drop_file=os.path.join(drop_directory, "DOOR.SYS")))
        call = Call(directory, config, with_console=False)
        self.addCleanup(call.close)
        call.reach_menu()
        return call

    def back_at_menu(self, call, timeout):
        try:
            call.read_until(FULL_PROMPT, timeout)
            return True
        except AssertionError:
            return False

    def hold_while_making(self, call, directory):
        """Stops the door once it holds a list it is making: a file without
        a name yet in the lists' directory."""
        deadline = time.monotonic() + START_TIMEOUT
        while not making_a_list(call.process.pid, directory):
            if time.monotonic() > deadline or call.seen_since_mark(FULL_PROMPT):
                self.fail("the list making was not caught under way")
        call.process.send_signal(signal.SIGSTOP)
        self.addCleanup(call.process.send_signal, signal.SIGCONT)


if __name__ == "__main__":
    unittest.main()
