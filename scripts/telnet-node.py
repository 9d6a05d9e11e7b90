#!/usr/bin/python3
"""A one-node telnet board for trying a door without a board.

    telnet-node.py [--port N] [--drop-file PATH] [--node N] [--name NAME]
                   [--port-file PATH] -- DOOR COMMAND...

Listens on 127.0.0.1 (port 2323 unless --port says otherwise; 0 takes a free
one), takes one caller and does what a board does before it starts a socket
door: it offers to echo and to suppress go-ahead and asks the client to
suppress go-ahead too (IAC WILL ECHO, IAC WILL SGA, IAC DO SGA), so that a
client such as telnet goes into character mode and stops echoing itself; it
refuses every other option the client offers. Once the client has answered
(or after two seconds), it writes a DOOR32.SYS at --drop-file (comm type 2,
the caller's socket on line 2) and becomes the door: the socket is left open
across the exec, so the door inherits it, and the door's exit ends the call.

In the door command, {DROPFILE} stands for the drop file's path and {SOCKET}
for the socket's descriptor. --port-file gets the port number once the
listener is up, for scripts that asked for a free port.
"""

import argparse
import os
import select
import socket
import sys
import time

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SUPPRESS_GO_AHEAD = 1, 3
# What this board asks for: it will echo and suppress go-ahead, and wants
# the client to suppress go-ahead as well.
OFFERS = [(WILL, ECHO), (WILL, SUPPRESS_GO_AHEAD), (DO, SUPPRESS_GO_AHEAD)]
# The client's answer that settles each offer, yes or no.
ANSWERS = {(WILL, ECHO): (DO, DONT), (WILL, SUPPRESS_GO_AHEAD): (DO, DONT),
           (DO, SUPPRESS_GO_AHEAD): (WILL, WONT)}
REFUSAL = {WILL: DONT, DO: WONT}
NEGOTIATION_SECONDS = 2.0

TELNET_COMM_TYPE = "2"
SPEED = "38400"
BOARD_SOFTWARE = "telnet-node 1.0"
USER_NUMBER = "1"
SECURITY_LEVEL = "30"
MINUTES_LEFT = "60"
ANSI_EMULATION = "1"


def door32_lines(descriptor, name, node):
    return [TELNET_COMM_TYPE, str(descriptor), SPEED, BOARD_SOFTWARE, USER_NUMBER, name,
            name.split()[0], SECURITY_LEVEL, MINUTES_LEFT, ANSI_EMULATION, str(node)]


def write_atomically(path, data):
    partial = path + ".new"
    with open(partial, "wb") as handle:
        handle.write(data)
    os.replace(partial, path)


class Negotiation:
    """Reads the client's telnet commands until every offer is settled."""

    def __init__(self, connection):
        self.connection = connection
        self.unsettled = set(OFFERS)
        self.refused = set()
        self.pending = bytearray()

    def start(self):
        self.connection.sendall(bytes(b for offer in OFFERS for b in (IAC,) + offer))

    def settled(self):
        return not self.unsettled

    def take(self, data):
        self.pending.extend(data)
        while self.pending:
            used = self._command()
            if used == 0:
                return
            del self.pending[:used]

    # Handles the command at the front of what has arrived; returns the
    # number of bytes it used, 0 when the command is not complete yet. Bytes
    # typed before the door starts are dropped, as a board's log-on would
    # take them.
    def _command(self):
        data = self.pending
        if data[0] != IAC:
            return 1
        if len(data) < 2:
            return 0
        if data[1] in (WILL, WONT, DO, DONT):
            if len(data) < 3:
                return 0
            self._option(data[1], data[2])
            return 3
        if data[1] == SB:
            end = data.find(bytes([IAC, SE]), 2)
            return 0 if end < 0 else end + 2
        return 2

    def _option(self, verb, option):
        for offer in OFFERS:
            if offer[1] == option and verb in ANSWERS[offer]:
                self.unsettled.discard(offer)
                return
        if verb in REFUSAL and (verb, option) not in self.refused:
            self.refused.add((verb, option))
            self.connection.sendall(bytes([IAC, REFUSAL[verb], option]))


def negotiate(connection):
    negotiation = Negotiation(connection)
    negotiation.start()
    deadline = time.monotonic() + NEGOTIATION_SECONDS
    while not negotiation.settled():
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([connection], [], [], left)[0]:
            return
        data = connection.recv(4096)
        if not data:
            sys.exit("telnet-node: the caller left during negotiation")
        negotiation.take(data)


def parse(argv):
    if "--" not in argv:
        sys.exit(__doc__)
    separator = argv.index("--")
    parser = argparse.ArgumentParser(prog="telnet-node.py")
    parser.add_argument("--port", type=int, default=2323)
    parser.add_argument("--drop-file", default="door32.sys")
    parser.add_argument("--node", type=int, default=1)
    parser.add_argument("--name", default="Test Caller")
    parser.add_argument("--port-file")
    options = parser.parse_args(argv[1:separator])
    options.command = argv[separator + 1:]
    if not options.command:
        sys.exit("telnet-node: no door command after --")
    return options


def main(argv):
    options = parse(argv)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", options.port))
    listener.listen(1)
    port = listener.getsockname()[1]
    if options.port_file:
        write_atomically(options.port_file, str(port).encode())
    print(f"telnet-node: waiting for a caller on 127.0.0.1 port {port}", file=sys.stderr)
    connection, _ = listener.accept()
    listener.close()
    negotiate(connection)

    descriptor = connection.detach()
    os.set_inheritable(descriptor, True)
    lines = door32_lines(descriptor, options.name, options.node)
    write_atomically(options.drop_file, "".join(line + "\r\n" for line in lines).encode())
    command = [part.replace("{DROPFILE}", options.drop_file).replace("{SOCKET}", str(descriptor))
               for part in options.command]
    os.execvp(command[0], command)


if __name__ == "__main__":
    main(sys.argv)
