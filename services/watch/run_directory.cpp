/*
 * Settles which directories may hold door sockets, judges whether such a directory can be used,
 * and translates between node numbers and socket names. The environment, the effective user id and
 * file metadata are read afresh on each call, so nothing is cached between calls. The directory
 * checks report by string: an empty one means passed, anything else is a sentence fit to show.
 * NodeSocketPath and NodeOfSocketName build and parse names from the same prefix and suffix, so
 * NodesIn finds what NodeSocketPath names.
 */
#include "services/watch/run_directory.h"

#include <dirent.h>
#include <glob.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "services/watch/watch_protocol.h"

namespace harrow {

namespace {

constexpr const char* kRuntimeVariable = "XDG_RUNTIME_DIR";
constexpr const char* kRuntimeFolder = "/harrowfile";
// Beside the system's temporary files, one folder per user id. The platform's
// own name for that place is used, not TMPDIR: a board's daemon and a login
// shell rarely agree on the environment, and both sides must find the folder.
constexpr const char* kSharedFolderPrefix = P_tmpdir "/harrowfile-";
constexpr const char* kSocketPrefix = "node";
constexpr const char* kSocketSuffix = ".sock";
// Five digits are enough for 65535 and keep strtol in ParseNodeNumber far from overflow.
constexpr size_t kMaxNodeDigits = 5;
constexpr mode_t kOwnerOnly = 0700;
constexpr mode_t kOthersBits = 0077;
// Tested on the parent only, where others may read but not write; the run directory itself must
// pass the stricter kOthersBits.
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr uid_t kRootUid = 0;

// An unset variable and an empty one both come back as "", so callers need just one test.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string SharedFolderOf(uid_t uid) { return kSharedFolderPrefix + std::to_string(uid); }

// Works on the text alone: "/run/x" gives "/run", "/x" gives "/" and a bare "x" gives ".".
std::string ParentOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

std::string Reason(const std::string& path, const std::string& problem) {
  return "the run directory " + path + " " + problem;
}

// A directory that somebody else could rename or replace would let them put
// their own socket where watchers look.
std::string CheckParent(const std::string& path) {
  struct stat parent {};
  if (stat(ParentOf(path).c_str(), &parent) != 0) {
    return Reason(path, "has no parent directory: " + std::string(std::strerror(errno)));
  }
  // The sticky bit stops users from renaming or removing entries they do not own, so a parent of
  // mode 01777 passes this test while 0777 fails it.
  const bool othersMayChange =
      (parent.st_mode & kOthersWrite) != 0 && (parent.st_mode & S_ISVTX) == 0;
  const bool foreignOwner = parent.st_uid != geteuid() && parent.st_uid != kRootUid;
  if (othersMayChange || foreignOwner) return Reason(path, "lies in a directory others may change");
  return {};
}

// The checks both sides make; anyOwner lets root look into any user's.
std::string CheckDirectory(const std::string& path, bool anyOwner) {
  struct stat info {};
  // lstat does not follow a link at the path itself, so a symbolic link fails the directory test
  // below, whatever it points to.
  if (lstat(path.c_str(), &info) != 0) {
    return Reason(path, "cannot be examined: " + std::string(std::strerror(errno)));
  }
  if (!S_ISDIR(info.st_mode)) return Reason(path, "is not a directory");
  if (!anyOwner && info.st_uid != geteuid()) return Reason(path, "belongs to another user");
  // Mode 0750 leaves 0050 after the mask and is refused; 0700 leaves nothing.
  if ((info.st_mode & kOthersBits) != 0) return Reason(path, "is open to other users");
  return {};
}

void AddOnce(std::vector<std::string>& list, const std::string& path) {
  if (!path.empty() && std::find(list.begin(), list.end(), path) == list.end()) {
    list.push_back(path);
  }
}

// Goes by name alone; owner and mode are judged when CheckWatchedDirectory sees each folder. No
// match makes glob return an error, which just leaves the list as it was.
void AddEveryUsersFolder(std::vector<std::string>& list) {
  glob_t found{};
  const std::string pattern = std::string(kSharedFolderPrefix) + "*";
  if (glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) AddOnce(list, found.gl_pathv[i]);
  }
  globfree(&found);
}

}  // namespace

std::string DoorRunDirectory() {
  const std::string named = Variable(kRunDirectoryVariable);
  if (!named.empty()) return named;
  const std::string runtime = Variable(kRuntimeVariable);
  // A runtime directory of /run/user/1000 gives /run/user/1000/harrowfile.
  if (!runtime.empty()) return runtime + kRuntimeFolder;
  return SharedFolderOf(geteuid());
}

std::vector<std::string> WatcherRunDirectories() {
  std::vector<std::string> directories;
  const std::string named = Variable(kRunDirectoryVariable);
  // A directory named outright replaces the whole search, even for root.
  if (!named.empty()) {
    directories.push_back(named);
    return directories;
  }
  AddOnce(directories, DoorRunDirectory());
  // Without a runtime directory the door's choice is already this folder, and AddOnce keeps it
  // from being searched twice.
  AddOnce(directories, SharedFolderOf(geteuid()));
  if (geteuid() == kRootUid) AddEveryUsersFolder(directories);
  return directories;
}

std::string PrepareRunDirectory(const std::string& path) {
  if (path.empty()) return "no run directory is named";
  if (std::string problem = CheckParent(path); !problem.empty()) return problem;
  // An existing entry is no error here, because the check after it judges old and new directories
  // alike. Only the last path component is made: a missing parent has already failed in
  // CheckParent.
  if (mkdir(path.c_str(), kOwnerOnly) != 0 && errno != EEXIST) {
    return Reason(path, "cannot be created: " + std::string(std::strerror(errno)));
  }
  return CheckDirectory(path, false);
}

std::string CheckWatchedDirectory(const std::string& path) {
  // Root is excused from the owner test only; the type and mode tests still apply.
  return CheckDirectory(path, geteuid() == kRootUid);
}

std::string NodeSocketPath(const std::string& directory, int node) {
  return directory + "/" + kSocketPrefix + std::to_string(node) + kSocketSuffix;
}

std::optional<int> ParseNodeNumber(const std::string& digits) {
  if (digits.empty() || digits.size() > kMaxNodeDigits) return {};
  // strtol would also take leading blanks and a sign, so everything but digits is refused first.
  // Leading zeros pass: "007" is node 7.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  const long node = std::strtol(digits.c_str(), nullptr, 10);
  if (node > kHighestWatchedNode) return {};
  return static_cast<int>(node);
}

std::optional<int> NodeOfSocketName(const std::string& name) {
  const size_t prefix = std::strlen(kSocketPrefix), suffix = std::strlen(kSocketSuffix);
  // At least one character must stand between prefix and suffix. "node.sock" has exactly 4 + 5
  // characters and is refused; "node12.sock" leaves "12". The test also keeps the subtractions
  // below from wrapping around.
  if (name.size() <= prefix + suffix) return {};
  if (name.compare(0, prefix, kSocketPrefix) != 0) return {};
  if (name.compare(name.size() - suffix, suffix, kSocketSuffix) != 0) return {};
  return ParseNodeNumber(name.substr(prefix, name.size() - prefix - suffix));
}

std::optional<sockaddr_un> SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path exactly as long as sun_path is refused too, since the copy below includes the
  // terminating null.
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::vector<int> NodesIn(const std::string& directory) {
  std::vector<int> nodes;
  DIR* folder = opendir(directory.c_str());
  // A directory that cannot be opened counts as one without nodes.
  if (folder == nullptr) return nodes;
  while (const dirent* entry = readdir(folder)) {
    const std::optional<int> node = NodeOfSocketName(entry->d_name);
    if (!node) continue;
    struct stat info {};
    const std::string path = directory + "/" + entry->d_name;
    // A regular file or a link with a fitting name is passed over.
    if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) nodes.push_back(*node);
  }
  closedir(folder);
  std::sort(nodes.begin(), nodes.end());
  // "node7.sock" and "node07.sock" both parse to 7. unique drops only neighbouring duplicates, so
  // the sort must come first.
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

}  // namespace harrow
