// Where a door offers its local screen: one directory per user that only
// that user may enter, holding a socket per node. The door and the watcher
// find the same place without a configuration file.
#pragma once

#include <sys/un.h>

#include <optional>
#include <string>
#include <vector>

namespace harrow {

// Names the run directory outright, for the door and its watchers alike.
constexpr const char* kRunDirectoryVariable = "HARROW_RUN_DIR";

// The directory a door uses: HARROW_RUN_DIR when set, else "harrowfile" in
// the user's runtime directory (XDG_RUNTIME_DIR) when that is set, else
// "harrowfile-<uid>" in /tmp.
std::string DoorRunDirectory();

// Every directory a watcher looks in, the door's choice first: a board's
// daemon often runs without the runtime directory a login session has, so
// both places are searched. Root also looks in every user's directories.
std::vector<std::string> WatcherRunDirectories();

// Makes the directory (mode 0700) when it is missing, and checks that it is
// safe to offer a socket in: a real directory, not a link, owned by this
// user with no access for anybody else, in a parent that nobody else can
// swap it in. "" when it is; otherwise why not.
std::string PrepareRunDirectory(const std::string& path);

// Checks an existing directory as a watcher must before connecting: a real
// directory owned by the expected user (root accepts any owner), closed to
// everybody else. "" when it is; otherwise why not.
std::string CheckWatchedDirectory(const std::string& path);

// A node number written in decimal digits (0 to 65535); none otherwise.
std::optional<int> ParseNodeNumber(const std::string& digits);

// The node's socket in a run directory, and the node a socket's name is for.
std::string NodeSocketPath(const std::string& directory, int node);
std::optional<int> NodeOfSocketName(const std::string& name);

// The address of the socket at a path; none when the path is too long for
// one.
std::optional<sockaddr_un> SocketAddress(const std::string& path);

// The nodes whose sockets lie in a directory, in ascending order.
std::vector<int> NodesIn(const std::string& directory);

}  // namespace harrow
