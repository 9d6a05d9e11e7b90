/*
 * Works out where the run directory of a user lies, opens it with checks on each directory passed,
 * and turns node numbers into socket names, addresses and back. Doors and watchers go through the
 * same walk, OpenTrustedDirectory, which holds every step by descriptor so that what was checked
 * is what is used next. PrepareRunDirectory adds making the directory, OpenWatchedDirectory adds
 * reopening it for reading; both then put the stricter CheckOwnedAndClosed to the directory
 * itself. Failures travel as text: an empty problem string means success, except that
 * OpenWatchedDirectory also leaves it empty for a directory that is not there.
 */
#include "services/watch/run_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "services/watch/watch_protocol.h"

namespace harrow {

namespace {

constexpr const char* kRuntimeVariable = "XDG_RUNTIME_DIR";
constexpr const char* kRuntimeFolder = "/harrowfile";
// Where the system puts a user's runtime directory when it makes one for a
// session; a watcher looking for another user's doors cannot read that
// user's environment.
constexpr const char* kUsersRuntimePrefix = "/run/user/";
// Beside the system's temporary files, one folder per user id. The platform's
// own name for that place is used, not TMPDIR: a board's daemon and a login
// shell rarely agree on the environment, and both sides must find the folder.
constexpr const char* kSharedFolderPrefix = P_tmpdir "/harrowfile-";
constexpr const char* kSocketPrefix = "node";
constexpr const char* kSocketSuffix = ".sock";
constexpr const char* kDescriptorFolder = "/proc/self/fd/";
// Checked before the digits are converted, so the largest value strtol can meet is 99999 and a
// long cannot overflow.
constexpr size_t kMaxNodeDigits = 5;
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;
constexpr mode_t kOwnerOnly = 0700;
// The group counts as others too: 0700 passes, while 0710 or 0701 is refused.
constexpr mode_t kOthersBits = 0077;
constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
constexpr uid_t kRootUid = 0;

// An unset variable and one set to nothing both come back empty, so callers fall through to their
// next choice in either case.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string SharedFolderOf(uid_t uid) { return kSharedFolderPrefix + std::to_string(uid); }

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A bare name such as "run" has the parent ".", and "/run" has "/". The path must come without
// trailing slashes: "/a/b/" would give "/a/b" as its own parent and an empty last name.
std::string ParentOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

std::string LastNameOf(const std::string& path) {
  const size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Every problem text is worded to follow the path, as in "the run directory /x is open to other
// users"; a new one must read on in the same way.
std::string Reason(const std::string& path, const std::string& problem) {
  return "the run directory " + path + " " + problem;
}

std::string ErrorText(int error) { return std::strerror(error); }

bool IsTrustedOwner(uid_t owner, uid_t trusted) { return owner == trusted || owner == kRootUid; }

std::string Joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// The names of a path, in order; empty names and "." say nothing.
std::deque<std::string> NamesOf(const std::string& path) {
  std::deque<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    // With no slash left, find gives npos and min turns it into the size, so start ends one past
    // the size and the loop stops. "/run//user/" yields "run" and "user". A ".." is kept as a
    // name, because after a link only the kernel knows which directory lies above.
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string name = path.substr(start, end - start);
    if (!name.empty() && name != ".") names.push_back(name);
    start = end + 1;
  }
  return names;
}

// A relative path is taken from the current directory's real path, so that
// every directory above it is checked as well.
std::string AbsoluteOf(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char here[PATH_MAX];
  // An empty result means getcwd failed; errno is left for the caller's message.
  if (getcwd(here, sizeof here) == nullptr) return {};
  return Joined(here, path);
}

UniqueFd OpenRoot() { return UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

// The link must have been opened itself, with O_PATH and O_NOFOLLOW; the empty name then reads
// that very link. readlinkat adds no terminator and cuts a long target silently, so a completely
// filled buffer counts as a failure.
std::optional<std::string> LinkTarget(int link) {
  char target[PATH_MAX];
  const ssize_t length = readlinkat(link, "", target, sizeof target);
  if (length < 0 || static_cast<size_t>(length) >= sizeof target) return {};
  return std::string(target, static_cast<size_t>(length));
}

// Somebody who may rename or replace what a directory holds could swap in a
// place of their own below it.
std::string CheckPassable(int directory, const std::string& path, uid_t trusted) {
  struct stat info {};
  if (fstat(directory, &info) != 0) return path + " cannot be examined: " + ErrorText(errno);
  if (!IsTrustedOwner(info.st_uid, trusted)) {
    return "lies under " + path + ", which belongs to " + DescribeUser(info.st_uid);
  }
  // The sticky bit makes the difference: a directory of mode 1777 passes, one of 0777 does not.
  if ((info.st_mode & kOthersWrite) != 0 && (info.st_mode & S_ISVTX) == 0) {
    return "lies in " + path + ", a directory others may change";
  }
  return {};
}

// What a watcher and a door alike require of the run directory itself.
std::string CheckOwnedAndClosed(int directory, uid_t owner) {
  struct stat info {};
  if (fstat(directory, &info) != 0) return "cannot be examined: " + ErrorText(errno);
  // Unlike on the way down, root is not accepted in the owner's place here.
  if (info.st_uid != owner) {
    return "belongs to another user (" + DescribeUser(info.st_uid) + ", not " +
           DescribeUser(owner) + ")";
  }
  if ((info.st_mode & kOthersBits) != 0) return "is open to other users";
  return {};
}

}  // namespace

std::string DoorRunDirectory() {
  const std::string named = Variable(kRunDirectoryVariable);
  if (!named.empty()) return named;
  const std::string runtime = Variable(kRuntimeVariable);
  if (!runtime.empty()) return runtime + kRuntimeFolder;
  return SharedFolderOf(geteuid());
}

std::vector<std::string> WatcherRunDirectories(uid_t owner) {
  const std::string named = Variable(kRunDirectoryVariable);
  if (!named.empty()) return {named};
  if (owner != geteuid()) {
    return {kUsersRuntimePrefix + std::to_string(owner) + kRuntimeFolder, SharedFolderOf(owner)};
  }
  std::vector<std::string> directories = {DoorRunDirectory()};
  // When neither variable is set, the door's choice already is the shared folder; adding it again
  // would list each of its nodes twice.
  if (directories.front() != SharedFolderOf(owner)) directories.push_back(SharedFolderOf(owner));
  return directories;
}

OpenedDirectory OpenTrustedDirectory(const std::string& path, uid_t trusted) {
  OpenedDirectory opened;
  const std::string absolute = AbsoluteOf(path);
  if (absolute.empty()) {
    opened.problem = "cannot be found from here: " + ErrorText(errno);
    return opened;
  }
  std::deque<std::string> names = NamesOf(absolute);
  UniqueFd at = OpenRoot();
  std::string walked = "/";
  int links = 0;
  while (!names.empty() && at.IsOpen()) {
    const std::string name = names.front();
    names.pop_front();
    // Each directory is checked before a name is looked up in it, so the last one is not checked
    // here. For /run/user/1001/harrowfile that covers /, /run, /run/user and /run/user/1001; the
    // callers judge harrowfile.
    if (opened.problem = CheckPassable(at.Get(), walked, trusted); !opened.problem.empty()) {
      return opened;
    }
    const std::string here = Joined(walked, name);
    // O_NOFOLLOW with O_PATH opens a link as the link itself, so fstat shows its own owner and the
    // walk decides whether to follow it.
    UniqueFd next(openat(at.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!next.IsOpen() || fstat(next.Get(), &info) != 0) {
      opened.missing = errno == ENOENT;
      opened.problem = "cannot reach " + here + ": " + ErrorText(errno);
      return opened;
    }
    if (S_ISLNK(info.st_mode)) {
      if (!IsTrustedOwner(info.st_uid, trusted)) {
        opened.problem =
            "passes through the link " + here + ", which belongs to " + DescribeUser(info.st_uid);
        return opened;
      }
      const std::optional<std::string> target = LinkTarget(next.Get());
      // The 41st link ends the walk, which also stops links that lead round in a circle.
      if (!target || ++links > kMaxLinks) {
        opened.problem = "cannot follow the link " + here;
        return opened;
      }
      const std::deque<std::string> targetNames = NamesOf(*target);
      // The target's names go in front of those still to be walked, so they pass the same checks.
      // If /var/run links to "/run", the rest of /var/run/harrowfile becomes "run", "harrowfile",
      // taken from the root again. A relative target goes on from the directory holding the link,
      // so at and walked stay as they are.
      names.insert(names.begin(), targetNames.begin(), targetNames.end());
      if (!target->empty() && (*target)[0] == '/') {
        at = OpenRoot();
        walked = "/";
      }
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      opened.problem = "cannot be reached: " + here + " is not a directory";
      return opened;
    }
    at = std::move(next);
    walked = here;
  }
  // Only a failed OpenRoot leads here, as at is otherwise replaced just by descriptors found open.
  if (!at.IsOpen()) {
    opened.problem = "cannot be reached: " + ErrorText(errno);
    return opened;
  }
  opened.descriptor = std::move(at);
  return opened;
}

std::string PrepareRunDirectory(const std::string& named) {
  if (named.empty()) return "no run directory is named";
  const std::string path = WithoutTrailingSlashes(named);
  const uid_t self = geteuid();
  const OpenedDirectory parent = OpenTrustedDirectory(ParentOf(path), self);
  if (!parent.descriptor.IsOpen()) return Reason(path, parent.problem);
  // The run directory is made inside the parent just checked, by descriptor.
  if (std::string problem = CheckPassable(parent.descriptor.Get(), ParentOf(path), self);
      !problem.empty()) {
    return Reason(path, problem);
  }
  // EEXIST is no verdict: a file, a link or another user's directory gives it too. The second walk
  // and CheckOwnedAndClosed below judge whatever stands at the name, freshly made or not.
  if (mkdirat(parent.descriptor.Get(), LastNameOf(path).c_str(), kOwnerOnly) != 0 &&
      errno != EEXIST) {
    return Reason(path, "cannot be created: " + ErrorText(errno));
  }
  const OpenedDirectory run = OpenTrustedDirectory(path, self);
  if (!run.descriptor.IsOpen()) return Reason(path, run.problem);
  if (std::string problem = CheckOwnedAndClosed(run.descriptor.Get(), self); !problem.empty()) {
    return Reason(path, problem);
  }
  return {};
}

UniqueFd OpenWatchedDirectory(const std::string& path, uid_t owner, std::string& problem) {
  problem.clear();
  const OpenedDirectory opened = OpenTrustedDirectory(path, owner);
  if (!opened.descriptor.IsOpen()) {
    if (!opened.missing) problem = Reason(path, opened.problem);
    return {};
  }
  if (problem = CheckOwnedAndClosed(opened.descriptor.Get(), owner); !problem.empty()) {
    problem = Reason(path, problem);
    return {};
  }
  // An O_PATH descriptor cannot be read. Opening "." through it gives the very directory just
  // checked, without walking the path's names again.
  UniqueFd readable(openat(opened.descriptor.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable.IsOpen()) problem = Reason(path, "cannot be read: " + ErrorText(errno));
  return readable;
}

std::string DescribeUser(uid_t uid) {
  // getpwuid may reuse its storage at the next call, so the name is copied into the result at
  // once.
  const passwd* user = getpwuid(uid);
  if (user == nullptr || user->pw_name == nullptr) return "user " + std::to_string(uid);
  return std::string(user->pw_name) + " (" + std::to_string(uid) + ")";
}

std::string NodeSocketName(int node) {
  return kSocketPrefix + std::to_string(node) + kSocketSuffix;
}

std::string NodeSocketPath(const std::string& directory, int node) {
  return directory + "/" + NodeSocketName(node);
}

// Leading zeros are accepted, so "007" is node 7; signs and spaces are not, though strtol would
// take them.
std::optional<int> ParseNodeNumber(const std::string& digits) {
  if (digits.empty() || digits.size() > kMaxNodeDigits) return {};
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return {};
  }
  const long node = std::strtol(digits.c_str(), nullptr, 10);
  if (node > kHighestWatchedNode) return {};
  return static_cast<int>(node);
}

std::optional<int> NodeOfSocketName(const std::string& name) {
  const size_t prefix = std::strlen(kSocketPrefix), suffix = std::strlen(kSocketSuffix);
  // At least one character must stand between the two parts: "node.sock" is refused here, while
  // "node12.sock" leaves "12" to be parsed.
  if (name.size() <= prefix + suffix) return {};
  if (name.compare(0, prefix, kSocketPrefix) != 0) return {};
  if (name.compare(name.size() - suffix, suffix, kSocketSuffix) != 0) return {};
  return ParseNodeNumber(name.substr(prefix, name.size() - prefix - suffix));
}

std::vector<int> NodesIn(int directory) {
  std::vector<int> nodes;
  // closedir closes the descriptor it was given, so the listing works on one of its own and the
  // caller's stays open.
  const int listed = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return nodes;
  DIR* folder = fdopendir(listed);
  if (folder == nullptr) {
    close(listed);
    return nodes;
  }
  while (const dirent* entry = readdir(folder)) {
    if (const std::optional<int> node = NodeOfSocketName(entry->d_name)) nodes.push_back(*node);
  }
  closedir(folder);
  std::sort(nodes.begin(), nodes.end());
  // "node7.sock" and "node07.sock" both parse as 7; the node is kept once. unique drops only
  // neighbours, hence the sort before it.
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

std::optional<sockaddr_un> SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null must fit as well, so a path exactly as long as sun_path is refused.
  if (path.size() >= sizeof address.sun_path) return {};
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// For descriptor 7 and node 3 the path is "/proc/self/fd/7/node3.sock", short however deep the
// directory lies. It means something only in this process, and only while the descriptor stays
// open, so the directory must be held until the connection is made.
std::optional<sockaddr_un> SocketAddressIn(int directory, const std::string& name) {
  return SocketAddress(kDescriptorFolder + std::to_string(directory) + "/" + name);
}

}  // namespace harrow
