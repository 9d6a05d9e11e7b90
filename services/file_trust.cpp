#include "services/file_trust.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>
#include <vector>

#include "services/system_log.h"

namespace harrow {

namespace {

constexpr uid_t kRoot = 0;
constexpr int kMostLinksFollowed = 40;  // as many as the kernel follows in a path
constexpr std::size_t kAccountBufferSize = 4096;
// A link put at the last step after the path was followed is followed
// afresh this often before the open gives up.
constexpr int kOpenAttempts = 3;

// The components of a link's target or a path, in order; empty ones and
// "." are dropped.
void PrependComponents(std::string_view path, std::deque<std::string>& pending) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

// For messages: a relative path is shown from the current directory, so
// the sysop can tell which file was meant.
std::string CurrentDirectory() {
  std::string directory(PATH_MAX, '\0');
  if (getcwd(directory.data(), directory.size()) == nullptr) return {};
  directory.resize(directory.find('\0'));
  return directory;
}

UniqueFd OpenRoot() { return UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

std::string Joined(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The link's target, read from the link's own descriptor.
int ReadLink(int link, std::string& target) {
  std::string text(PATH_MAX, '\0');
  const ssize_t length = readlinkat(link, "", text.data(), text.size());
  if (length < 0) return errno;
  text.resize(static_cast<std::size_t>(length));
  target = text;
  return 0;
}

// A named pipe or socket planted under a file's name would hold an open
// until someone answers it, and its bytes are no file of the door's.
bool PlantedSpecialFile(const struct stat& status) {
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

// The open was made without waiting so that a planted pipe could not hold
// it; what the caller asked for is put back for the file it turned out to be.
int RestoreBlocking(int file, int flags) {
  if ((flags & O_NONBLOCK) != 0) return 0;
  const int now = fcntl(file, F_GETFL);
  if (now < 0 || fcntl(file, F_SETFL, now & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

std::string RefusalText(const std::string& link, const struct stat& status) {
  return "not following the link " + link + ": it belongs to " + OwnerText(status.st_uid) +
         ", in a directory others may write";
}

}  // namespace

bool OthersMayWrite(const struct stat& directory, uid_t user) {
  if ((directory.st_mode & (S_IWGRP | S_IWOTH)) != 0) return true;
  return directory.st_uid != user && directory.st_uid != kRoot;
}

bool PlacedByTrustedUser(const struct stat& directory, const struct stat& entry, uid_t user) {
  if (!OthersMayWrite(directory, user)) return true;
  return entry.st_uid == user || entry.st_uid == kRoot || entry.st_uid == directory.st_uid;
}

bool LinkTrusted(const struct stat& directory, const struct stat& link, uid_t user) {
  return PlacedByTrustedUser(directory, link, user);
}

bool HardLinkTrusted(const struct stat& directory, const struct stat& file, uid_t user) {
  return !OthersMayWrite(directory, user) || file.st_uid == user;
}

std::string SecondNameRefusal(const std::string& file, const struct stat& status) {
  return "not writing through " + file + ": it has another name as well and belongs to " +
         OwnerText(status.st_uid) + ", in a directory others may write";
}

std::string PlantedFileRefusal(const std::string& file, const struct stat& status, PlantedUse use) {
  const char* doing = use == PlantedUse::kReading ? "not reading " : "not writing ";
  return doing + file + ": it belongs to " + OwnerText(status.st_uid) +
         ", in a directory others may write";
}

std::string OwnerText(uid_t owner) {
  const std::string number = "uid " + std::to_string(owner);
  passwd account{};
  passwd* found = nullptr;
  std::vector<char> buffer(kAccountBufferSize);
  if (getpwuid_r(owner, &account, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return number;
  return "user " + std::string(account.pw_name) + " (" + number + ")";
}

// Each component is opened without following it; a link is judged on its
// own descriptor and on the directory it stands in, and only then its
// target's components take its place.
int FollowTrustedPath(const std::string& path, uid_t user, TrustedPath& found,
                      std::string& refusal) {
  std::deque<std::string> pending;
  PrependComponents(path, pending);
  UniqueFd directory =
      path.starts_with('/') ? OpenRoot() : UniqueFd(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string shown = path.starts_with('/') ? "/" : CurrentDirectory();
  int linksFollowed = 0;
  if (!directory.IsOpen()) return errno;
  if (pending.empty()) return EISDIR;
  while (!pending.empty()) {
    const std::string name = pending.front();
    pending.pop_front();
    const bool last = pending.empty();
    UniqueFd entry(openat(directory.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!entry.IsOpen() || fstat(entry.Get(), &status) != 0) {
      if (errno != ENOENT || !last) return errno;
    } else if (S_ISLNK(status.st_mode)) {
      struct stat holder {};
      if (fstat(directory.Get(), &holder) != 0) return errno;
      if (!LinkTrusted(holder, status, user)) {
        refusal = RefusalText(Joined(shown, name), status);
        return EPERM;
      }
      if (++linksFollowed > kMostLinksFollowed) return ELOOP;
      std::string target;
      if (const int error = ReadLink(entry.Get(), target)) return error;
      if (target.starts_with('/')) {
        directory = OpenRoot();
        if (!directory.IsOpen()) return errno;
        shown = "/";
      }
      PrependComponents(target, pending);
      if (pending.empty()) return EISDIR;
      continue;
    }
    if (last) {
      found.directory = std::move(directory);
      if (fstat(found.directory.Get(), &found.directoryStatus) != 0) return errno;
      found.name = name;
      found.shown = Joined(shown, name);
      found.file = std::move(entry);
      return 0;
    }
    if (!S_ISDIR(status.st_mode)) return ENOTDIR;
    directory = std::move(entry);
    shown = Joined(shown, name);
  }
  return EISDIR;
}

// An emptying open (O_TRUNC) empties the file only once it has passed the
// test for a second name, so a refused file keeps its bytes.
int OpenTrusted(const std::string& path, int flags, mode_t mode, uid_t user, UniqueFd& opened,
                std::string& refusal, struct stat* directoryStatus) {
  const bool emptying = (flags & O_TRUNC) != 0;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    TrustedPath found;
    if (const int error = FollowTrustedPath(path, user, found, refusal)) return error;
    UniqueFd file(openat(found.directory.Get(), found.name.c_str(),
                         (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK, mode));
    if (!file.IsOpen()) {
      if (errno == ELOOP) continue;
      return errno;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0) return errno;
    if (PlantedSpecialFile(status)) {
      refusal = "not opening " + found.shown + ": it is a pipe or socket of " +
                OwnerText(status.st_uid) + ", not a file";
      return EPERM;
    }
    if (const int error = RestoreBlocking(file.Get(), flags)) return error;
    if (S_ISREG(status.st_mode) && status.st_nlink > 1 &&
        !HardLinkTrusted(found.directoryStatus, status, user)) {
      refusal = SecondNameRefusal(found.shown, status);
      return EPERM;
    }
    if (emptying && S_ISREG(status.st_mode) && ftruncate(file.Get(), 0) != 0) return errno;
    if (directoryStatus != nullptr) *directoryStatus = found.directoryStatus;
    opened = std::move(file);
    return 0;
  }
  return ELOOP;
}

int OpenTrustedFile(const std::string& path, int flags, mode_t mode, UniqueFd& opened) {
  std::string refusal;
  const int error = OpenTrusted(path, flags, mode, geteuid(), opened, refusal);
  if (!refusal.empty()) LogToSystem(refusal);
  return error;
}

}  // namespace harrow
