"""Throughput of a long list to a telnet caller: the continuous short list of
a catalog of 10,000 entries sent by the door to a TCP connection on the
loopback, its end handed over with SOCKET= as a board hands over its telnet
caller, against a process already running that pushes the same bytes (as
the caller received them, 255s doubled) into the same kind of connection.
The door and the copy take turns for several rounds and the medians are
compared (target: the door within 5 times the copy). The rounds and the
comparison are bench/run's; this prints that row. HARROWFILE names the
binary.
"""

import argparse
import importlib.machinery
import importlib.util
import os
import shutil
import socket
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
LINE = "telnet over TCP"
LOOPBACK = "127.0.0.1"


def loopback_connection():
    """Both ends of a fresh TCP connection on the loopback: the caller's end
    first, then the door's."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.bind((LOOPBACK, 0))
        listener.listen(1)
        caller = socket.create_connection(listener.getsockname())
        door, _ = listener.accept()
    return caller, door


def load_bench_run():
    loader = importlib.machinery.SourceFileLoader("bench_run", os.path.join(HERE, "run"))
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def main():
    bench = load_bench_run()
    binary = os.path.abspath(os.environ.get("HARROWFILE") or os.path.join(HERE, "..", "build", "harrowfile"))
    if not os.access(binary, os.X_OK):
        raise SystemExit("no harrowfile binary at %s (set HARROWFILE)" % binary)
    os.environ["HARROWFILE"] = binary
    scratch = tempfile.mkdtemp(prefix="harrow-bench-telnet-")
    try:
        copy_program = bench.build_floor_program(scratch, "copy_floor")
        options = argparse.Namespace(
            rounds=int(os.environ.get("HARROW_BENCH_ROUNDS", bench.DEFAULT_ROUNDS)),
            max_rounds=int(os.environ.get("HARROW_BENCH_MAX_ROUNDS", bench.DEFAULT_MAX_ROUNDS)))
        rows = bench.list_on_socket(options, binary, copy_program, loopback_connection, LINE)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    bench.print_table(rows)
    return 0 if all(row.met() for row in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
