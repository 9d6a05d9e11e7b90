"""Starts the door as a board that hands over its telnet socket does.

    socket_launcher.py PORT_FILE DROP_FILE [--no-drop-file] -- DOOR COMMAND...

Listens on a loopback port, writes the port number to PORT_FILE, takes one
connection, writes a DOOR32.SYS at DROP_FILE (comm type 2, the accepted
socket's descriptor on line 2) and then becomes the door: the descriptor is
made inheritable, since Python opens every socket close-on-exec, and the
door is exec'd in this process, so that it keeps the launcher's terminal as
its own and its exit status is the launcher's.
"""

import os
import socket
import sys

CALLER = ["38400", "Launcher 1.0", "42", "John Smith", "JSmith", "30", "45", "1", "2"]
TELNET_COMM_TYPE = "2"


def door32_lines(descriptor):
    return [TELNET_COMM_TYPE, str(descriptor)] + CALLER


def write_atomically(path, data):
    partial = path + ".new"
    with open(partial, "wb") as handle:
        handle.write(data)
    os.replace(partial, path)


def main(argv):
    separator = argv.index("--")
    port_file, drop_file = argv[1], argv[2]
    with_drop_file = "--no-drop-file" not in argv[3:separator]
    command = argv[separator + 1:]

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    write_atomically(port_file, str(listener.getsockname()[1]).encode())
    connection, _ = listener.accept()
    listener.close()

    descriptor = connection.detach()
    os.set_inheritable(descriptor, True)
    if with_drop_file:
        write_atomically(drop_file, "".join(line + "\r\n" for line in door32_lines(descriptor)).encode())
    command = [part.replace("{SOCKET}", str(descriptor)) for part in command]
    os.execv(command[0], command)


if __name__ == "__main__":
    main(sys.argv)
