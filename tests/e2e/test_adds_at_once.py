"""Thirty-two nodes whose callers press Enter on an add at the same moment.

Thirty-two doors share one Harrow.DAT, each with no terminal (as a board's
daemon starts them). In every round each caller types a whole entry up to
the last character of the comments; then all of them press Enter at once,
so that every door asks for the append lock in the same instant. Every
entry must be stored exactly once, whole, and no call may end with an
error; the lists made afterwards hold them all.

HARROW_ADD_ROUNDS sets the number of rounds (default 20).
"""

import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from harness import make_workdir, remove_workdir  # noqa: E402
from node_calls import (ANY_CHANGES, FULL_PROMPT, START_TIMEOUT, Call, add_keys, board_fields,  # noqa: E402
                        catalog_records, check_lists_match_catalog, config_lines, environment_number,
                        read_bytes, record, record_name, write_config, write_drop_file)

NODES = 32
ROUNDS = environment_number("HARROW_ADD_ROUNDS", 20)
ERROR_SIGN_OFF = b"Error in"


class Node:
    def __init__(self, number, directory):
        self.number = number
        drop_directory = os.path.join(directory, "node%02d" % number)
        os.mkdir(drop_directory)
        write_drop_file(drop_directory)
        config = "NODE%02d.CFG" % number
        write_config(directory, config, config_lines(drop_file=os.path.join(drop_directory, "DOOR.SYS")))
        self.call = Call(directory, config, with_console=False)

    def type_all_but_enter(self, fields):
        """The whole entry up to the comments' last character, echoed."""
        keys = add_keys(fields)
        before_enter = keys[:-len(b"\rN\r")]
        self.call.command(b"A\r" + before_enter)
        self.call.read_until(fields["comments"].encode("cp437"))

    def finish_add(self):
        self.call.read_until(ANY_CHANGES)
        self.call.command(b"N\r")
        self.call.read_until(FULL_PROMPT)


def run_all(nodes, work):
    """Runs work(node) on every node at once; the failures, by node."""
    failures = []

    def run(node):
        try:
            work(node)
        except Exception as fault:  # noqa: BLE001 - reported with its node
            failures.append("node %d: %s" % (node.number, fault))

    threads = [threading.Thread(target=run, args=(node,)) for node in nodes]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return failures


class AddsAtOnce(unittest.TestCase):
    def test_every_entry_of_adds_pressed_at_once_is_stored(self):
        directory = make_workdir([])
        self.addCleanup(remove_workdir, directory)
        nodes = []
        for number in range(1, NODES + 1):
            node = Node(number, directory)
            self.addCleanup(node.call.close)
            nodes.append(node)
        self.assertEqual(run_all(nodes, lambda node: node.call.reach_menu()), [])

        added = {}
        for round_number in range(1, ROUNDS + 1):
            entries = {node.number: board_fields("R%02d-N%02d" % (round_number, node.number),
                                                 comments="round %d node %d" % (round_number, node.number))
                       for node in nodes}
            added.update((fields["name"], fields) for fields in entries.values())
            failures = run_all(nodes, lambda node: node.type_all_but_enter(entries[node.number]))
            self.assertEqual(failures, [], "round %d" % round_number)
            for node in nodes:
                node.call.send(b"\r")
            failures = run_all(nodes, Node.finish_add)
            self.assertEqual(failures, [], "round %d" % round_number)

        for node in nodes:
            node.call.command(b"R\r")
        for node in nodes:
            status, _ = node.call.wait_exit(START_TIMEOUT)
            self.assertEqual(status, 0, "node %d" % node.number)
            self.assertNotIn(ERROR_SIGN_OFF, bytes(node.call.received), "node %d" % node.number)
        self.assertFalse(os.path.exists(os.path.join(directory, "BBSERROR.LOG")))

        records = catalog_records(read_bytes(os.path.join(directory, "Harrow.DAT")))
        names = [record_name(one) for one in records]
        self.assertEqual(len(records), len(added))
        for name, fields in added.items():
            self.assertEqual(names.count(name), 1, name)
            self.assertEqual(records[names.index(name)], record(**fields), name)
        check_lists_match_catalog(directory)


if __name__ == "__main__":
    unittest.main()
