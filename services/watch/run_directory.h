// Where a door offers its local screen: one directory per user that only
// that user may enter, holding a socket per node. The door and the watcher
// find the same place without a configuration file, and each trusts what it
// finds there only when the user it runs for owns it.
#pragma once

#include <sys/types.h>
#include <sys/un.h>

#include <optional>
#include <string>
#include <vector>

#include "support/unique_fd.h"

namespace harrow {

// Names the run directory outright, for the door and its watchers alike.
constexpr const char* kRunDirectoryVariable = "HARROW_RUN_DIR";

// The directory a door uses: HARROW_RUN_DIR when set, else "harrowfile" in
// the user's runtime directory (XDG_RUNTIME_DIR) when that is set, else
// "harrowfile-<uid>" in /tmp.
std::string DoorRunDirectory();

// Every directory a watcher looks in for the doors of one user: only
// HARROW_RUN_DIR when that is set; else, for the watcher's own user, the
// door's choice first and "harrowfile-<uid>" in /tmp beside it (a board's
// daemon often runs without the runtime directory a login session has), and
// for another user that user's runtime directory ("/run/user/<uid>") and
// its folder in /tmp.
std::vector<std::string> WatcherRunDirectories(uid_t owner);

// Opens the directory at path one component at a time from the root,
// following a link only when it belongs to the trusted user or root, and
// passing only through directories that belong to one of the two and that
// nobody else may change (others may write a sticky one, where they cannot
// move what they do not own). A relative path starts at the current
// directory's real path. The directory's descriptor (O_PATH); none with why
// not in problem otherwise, and missing set when a part of the path is not
// there at all.
struct OpenedDirectory {
  UniqueFd descriptor;
  std::string problem;
  bool missing = false;
};
OpenedDirectory OpenTrustedDirectory(const std::string& path, uid_t trusted);

// Makes the directory (mode 0700) when it is missing, and checks that it is
// safe to offer a socket in: reached as OpenTrustedDirectory reaches it, a
// directory owned by this user with no access for anybody else. "" when it
// is; otherwise why not.
std::string PrepareRunDirectory(const std::string& path);

// Opens an existing run directory for a watcher of the owner's doors:
// reached as OpenTrustedDirectory reaches it, owned by the owner and closed
// to everybody else. A descriptor open for reading; none otherwise, with
// why not in problem, or problem empty when the directory is not there.
UniqueFd OpenWatchedDirectory(const std::string& path, uid_t owner, std::string& problem);

// The user's name and number for messages ("bbs (1001)"), or the number
// alone when the user has no name.
std::string DescribeUser(uid_t uid);

// A node number written in decimal digits (0 to 65535); none otherwise.
std::optional<int> ParseNodeNumber(const std::string& digits);

// The node's socket in a run directory, and the node a socket's name is for.
std::string NodeSocketName(int node);
std::string NodeSocketPath(const std::string& directory, int node);
std::optional<int> NodeOfSocketName(const std::string& name);

// The nodes whose socket names lie in an open directory, in ascending
// order, whatever the entries are: the caller checks each.
std::vector<int> NodesIn(int directory);

// The address of the socket at a path; none when the path is too long for
// one.
std::optional<sockaddr_un> SocketAddress(const std::string& path);

// The address of a socket by its name in an open directory, reached through
// the descriptor so that no later change of the path's names can redirect
// it; none when the name is too long for one.
std::optional<sockaddr_un> SocketAddressIn(int directory, const std::string& name);

}  // namespace harrow
