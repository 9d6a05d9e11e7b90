#include "services/file_replace.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

namespace harrow {

namespace {

constexpr int kMostLinksFollowed = 40;  // as many as the kernel follows in a path
constexpr int kTemporaryNameAttempts = 100;
constexpr std::size_t kRandomLetters = 12;
constexpr std::string_view kNameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t kPermissionBits = 07777;
// Until it holds the mode of the file it replaces, the temporary file is the
// door's alone; a file that is new gets the mode any new file gets.
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr std::size_t kCopyChunk = 64 * 1024;

std::string DirectoryOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names once its symbolic links are followed; a link that
// names nothing yet gives the name it points at, where the file is created.
int FollowLinks(const std::string& path, std::string& target) {
  std::string current = path;
  for (int hop = 0; hop <= kMostLinksFollowed; ++hop) {
    struct stat status {};
    if (lstat(current.c_str(), &status) != 0) {
      if (errno != ENOENT) return errno;
      target = current;
      return 0;
    }
    if (!S_ISLNK(status.st_mode)) {
      target = current;
      return 0;
    }
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length < 0) return errno;
    link.resize(static_cast<std::size_t>(length));
    current = link.starts_with('/') ? link : DirectoryOf(current) + "/" + link;
  }
  return ELOOP;
}

// Letters no other user can guess, so nobody can plant a link or a file
// under the temporary name beforehand.
std::string RandomLetters() {
  static thread_local std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, kNameLetters.size() - 1);
  std::string letters(kRandomLetters, ' ');
  for (char& letter : letters) letter = kNameLetters[pick(source)];
  return letters;
}

int WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int WriteAllAt(int descriptor, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = pwrite(descriptor, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return 0;
}

// The directory refuses new files: the file can only be rewritten in place.
bool DirectoryRefuses(int error) { return error == EACCES || error == EPERM; }

bool SpaceRefused(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)) {}

FileReplacement::~FileReplacement() { Abandon(); }

int FileReplacement::Begin() {
  if (const int error = FollowLinks(path_, target_)) return error;
  if (stat(target_.c_str(), &original_) == 0) {
    exists_ = true;
    if (S_ISDIR(original_.st_mode)) return EISDIR;
    if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    inPlace_ = !S_ISREG(original_.st_mode) || original_.st_nlink > 1;
  } else if (errno != ENOENT) {
    return errno;
  }
  if (!inPlace_) {
    const int error = CreateTemporary();
    if (error != 0 && !(exists_ && DirectoryRefuses(error))) return error;
    inPlace_ = error != 0 || (exists_ && OwnerWouldChange());
  }
  if (!inPlace_) return 0;
  OpenSpool();
  return OpenForRewrite();
}

// A device or pipe named as the file is opened without waiting for a
// reader. The file must still be the one examined, not a link put there since.
int FileReplacement::OpenForRewrite() {
  const int descriptor =
      open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return errno;
  targetFile_ = UniqueFd(descriptor);
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  struct stat opened {};
  if (fstat(descriptor, &opened) != 0) return errno;
  if (opened.st_dev != original_.st_dev || opened.st_ino != original_.st_ino) return EAGAIN;
  return 0;
}

// The new contents of a rewrite in place wait in a file without a name (in
// the file's directory, else the system's temporary one), so that a list of
// a large catalog does not have to be held in memory; only where neither
// takes one are they held in memory.
void FileReplacement::OpenSpool() {
  std::vector<std::string> places = {DirectoryOf(target_)};
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (!error) places.push_back(temporary.string());
  for (const std::string& place : places) {
    spool_ = UniqueFd(open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateMode));
    if (spool_.IsOpen()) return;
  }
}

int FileReplacement::CreateTemporary() {
  const std::string stem = DirectoryOf(target_) + "/." + NameOf(target_) + ".";
  const mode_t mode = exists_ ? kPrivateMode : kNewFileMode;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string name = stem + RandomLetters();
    const int descriptor =
        open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor >= 0) {
      temporary_ = name;
      temporaryFile_ = UniqueFd(descriptor);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// A new file gets the door's user and the group the directory gives; when
// that is not the existing file's owner and group, renaming would hand the
// file over.
bool FileReplacement::OwnerWouldChange() {
  struct stat created {};
  const bool same = fstat(temporaryFile_.Get(), &created) == 0 &&
                    created.st_uid == original_.st_uid && created.st_gid == original_.st_gid;
  if (same) return false;
  temporaryFile_.Close();
  unlink(temporary_.c_str());
  temporary_.clear();
  return true;
}

int FileReplacement::Write(std::string_view bytes) {
  if (!inPlace_) return WriteAll(temporaryFile_.Get(), bytes);
  if (!spool_.IsOpen()) {
    pending_.append(bytes);
    return 0;
  }
  spooled_ += static_cast<off_t>(bytes.size());
  return WriteAll(spool_.Get(), bytes);
}

int FileReplacement::Commit() {
  const int error = inPlace_ ? RewriteInPlace() : RenameIntoPlace();
  Abandon();
  return error;
}

// The complete file takes the mode of the one it replaces only now, so that
// nobody reads it half written.
int FileReplacement::RenameIntoPlace() {
  int error = 0;
  if (exists_ && fchmod(temporaryFile_.Get(), original_.st_mode & kPermissionBits) != 0)
    error = errno;
  if (error == 0 && fsync(temporaryFile_.Get()) != 0) error = errno;
  const int closeError = temporaryFile_.Close();
  if (error == 0) error = closeError;
  if (error == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) error = errno;
  if (error == 0) temporary_.clear();
  return error;
}

// Space for the whole contents is taken first where the file system can, so
// that a full disk is found before the old contents are touched.
int FileReplacement::RewriteInPlace() {
  const bool regular = S_ISREG(original_.st_mode);
  const bool spooled = spool_.IsOpen();
  const off_t size = spooled ? spooled_ : static_cast<off_t>(pending_.size());
  if (regular && size > 0) {
    const int error = posix_fallocate(targetFile_.Get(), 0, size);
    if (SpaceRefused(error)) return error;
  }
  const int error = spooled ? CopySpool() : WriteAllAt(targetFile_.Get(), pending_, 0);
  if (error != 0) return error;
  if (!regular) return 0;
  if (ftruncate(targetFile_.Get(), size) != 0) return errno;
  return fsync(targetFile_.Get()) != 0 ? errno : 0;
}

int FileReplacement::CopySpool() {
  std::string chunk(kCopyChunk, '\0');
  for (off_t offset = 0; offset < spooled_;) {
    const ssize_t got = pread(spool_.Get(), chunk.data(), chunk.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : EIO;
    const int error = WriteAllAt(
        targetFile_.Get(), std::string_view(chunk.data(), static_cast<std::size_t>(got)), offset);
    if (error != 0) return error;
    offset += got;
  }
  return 0;
}

void FileReplacement::Abandon() noexcept {
  spool_.Close();
  spooled_ = 0;
  temporaryFile_.Close();
  targetFile_.Close();
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  pending_.clear();
}

int ReplaceFileContents(const std::string& path, std::string_view contents) {
  FileReplacement replacement(path);
  if (const int error = replacement.Begin()) return error;
  if (const int error = replacement.Write(contents)) return error;
  return replacement.Commit();
}

}  // namespace harrow
