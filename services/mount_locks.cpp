#include "services/mount_locks.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>

#include "support/text_file_reader.h"

namespace harrow {

namespace {

constexpr const char* kOwnMountTable = "/proc/self/mountinfo";
constexpr const char* kMountTableVariable = "HARROW_MOUNT_TABLE";
constexpr std::string_view kOptionalFieldsEnd = "-";
constexpr std::string_view kFuseType = "fuse";
constexpr std::string_view kFuseSubtypes = "fuse.";
constexpr std::string_view kLocalLockOption = "local_lock=";
constexpr int kOctalEscapeDigits = 3;
constexpr int kOctalBase = 8;

// Mount points and sources write a blank, tab, newline or backslash as a
// backslash and three octal digits.
std::string Unescape(std::string_view field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const bool escape = field[i] == '\\' && i + kOctalEscapeDigits < field.size() &&
                        field.substr(i + 1, kOctalEscapeDigits).find_first_not_of("01234567") ==
                            std::string_view::npos;
    if (!escape) {
      text += field[i];
      continue;
    }
    int value = 0;
    for (int d = 1; d <= kOctalEscapeDigits; ++d) value = value * kOctalBase + (field[i + d] - '0');
    text += static_cast<char>(value);
    i += kOctalEscapeDigits;
  }
  return text;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream stream(line);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// A line: id, parent id, major:minor, root, mount point, mount options,
// optional fields up to "-", then type, source and super options.
bool ParseLine(const std::string& line, MountEntry& entry) {
  const std::vector<std::string> words = Words(line);
  constexpr std::size_t kFixedFront = 6;
  std::size_t separator = kFixedFront;
  while (separator < words.size() && words[separator] != kOptionalFieldsEnd) ++separator;
  // The type and the source must follow the separator.
  if (separator + 2 >= words.size()) return false;
  if (std::sscanf(words[2].c_str(), "%u:%u", &entry.major, &entry.minor) != 2) return false;
  entry.mountPoint = Unescape(words[4]);
  entry.mountOptions = words[5];
  entry.type = words[separator + 1];
  entry.source = Unescape(words[separator + 2]);
  entry.superOptions = separator + 3 < words.size() ? words[separator + 3] : "";
  return true;
}

bool Holds(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return !path.empty() && path[0] == '/';
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::vector<std::string> Options(const MountEntry& mount) {
  std::vector<std::string> options;
  for (const std::string* list : {&mount.mountOptions, &mount.superOptions}) {
    std::istringstream stream(*list);
    for (std::string option; std::getline(stream, option, ',');) options.push_back(option);
  }
  return options;
}

bool IsNfs(std::string_view type) { return type == "nfs" || type == "nfs4"; }

// A FUSE file system over a network (sshfs, s3fs, ...) answers locks on
// this machine. fuseblk is a local disk, which no second machine mounts.
bool IsFuse(std::string_view type) {
  return type == kFuseType || type.substr(0, kFuseSubtypes.size()) == kFuseSubtypes;
}

// The file's real path and device; false when neither it nor its directory
// can be found.
bool Locate(const std::string& path, std::string& realPath, dev_t& device) {
  std::string target = path;
  struct stat status {};
  if (stat(target.c_str(), &status) != 0) {
    const auto slash = path.rfind('/');
    target = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (stat(target.c_str(), &status) != 0) return false;
  }
  const std::unique_ptr<char, decltype(&std::free)> real(realpath(target.c_str(), nullptr),
                                                         &std::free);
  if (!real) return false;
  realPath = real.get();
  device = status.st_dev;
  return true;
}

// Only an NFS or a FUSE file system can keep its locks on this machine. The
// file system's own type rules every other one out without reading the
// mount table, which is most of this check's cost at every start and grows
// with the mounts of the machine; a type that cannot be read rules nothing
// out.
bool MayLockLocally(const std::string& realPath) {
  struct statfs fileSystem {};
  if (statfs(realPath.c_str(), &fileSystem) != 0) return true;
  return fileSystem.f_type == NFS_SUPER_MAGIC || fileSystem.f_type == FUSE_SUPER_MAGIC;
}

}  // namespace

std::vector<MountEntry> ParseMountTable(std::string_view table) {
  std::vector<MountEntry> entries;
  std::istringstream stream{std::string(table)};
  for (std::string line; std::getline(stream, line);) {
    MountEntry entry;
    if (ParseLine(line, entry)) entries.push_back(std::move(entry));
  }
  return entries;
}

const MountEntry* MountHolding(const std::vector<MountEntry>& table, const std::string& realPath,
                               dev_t device) {
  const MountEntry* best = nullptr;
  std::pair<bool, std::size_t> bestRank;
  for (const MountEntry& entry : table) {
    if (!Holds(entry.mountPoint, realPath)) continue;
    const bool onDevice = entry.major == major(device) && entry.minor == minor(device);
    const std::pair<bool, std::size_t> rank{onDevice, entry.mountPoint.size()};
    if (best == nullptr || rank >= bestRank) {
      best = &entry;
      bestRank = rank;
    }
  }
  return best;
}

std::string LocalLockReason(const MountEntry& mount) {
  if (IsFuse(mount.type)) return "a FUSE file system, whose locks stay on this machine";
  if (!IsNfs(mount.type)) return {};
  for (const std::string& option : Options(mount)) {
    if (option == "nolock") return "an NFS mount with nolock, whose locks stay on this machine";
    if (option.compare(0, kLocalLockOption.size(), kLocalLockOption) == 0) {
      const std::string value = option.substr(kLocalLockOption.size());
      // local_lock=none is every NFS mount's default; flock keeps only
      // flock() locks local, and the door's locks are fcntl() locks.
      if (value == "posix" || value == "all")
        return "an NFS mount with " + option + ", whose locks stay on this machine";
    }
  }
  return {};
}

std::string LocalLockWarning(const std::string& path) {
  std::string realPath;
  dev_t device = 0;
  if (!Locate(path, realPath, device)) return {};
  // A stand-in table describes mounts the machine does not have, so the
  // real file system's type cannot rule them out.
  const char* named = std::getenv(kMountTableVariable);
  if (named == nullptr && !MayLockLocally(realPath)) return {};
  std::string table;
  if (ReadWholeFile(named != nullptr ? named : kOwnMountTable, table) != 0) return {};
  const std::vector<MountEntry> entries = ParseMountTable(table);
  const MountEntry* mount = MountHolding(entries, realPath, device);
  if (mount == nullptr) return {};
  const std::string reason = LocalLockReason(*mount);
  if (reason.empty()) return {};
  return realPath + " is on " + mount->mountPoint + " (" + mount->type + " from " + mount->source +
         "), " + reason +
         ": nodes on other machines sharing it can lose adds and tear records; keep the door "
         "directory on a local disk or on kernel NFS with its lock manager";
}

}  // namespace harrow
