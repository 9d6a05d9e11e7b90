#include "services/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <utility>
#include <vector>

#include "services/file_io.h"
#include "services/system_log.h"

namespace harrow {

namespace {

constexpr int kTemporaryNameAttempts = 100;
// A file swapped for another or gone while it is examined is examined
// again this often before the replacement gives up.
constexpr int kExamineAttempts = 3;
constexpr std::size_t kRandomLetters = 12;
constexpr std::string_view kNameLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr mode_t kPermissionBits = 07777;
// Until it holds the mode of the file it replaces, the temporary file is the
// door's alone; a file that is new gets the mode any new file gets.
constexpr mode_t kPrivateMode = 0600;
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr const char* kOwnDescriptors = "/proc/self/fd";

// Letters no other user can guess, so nobody can plant a link or a file
// under the temporary name beforehand.
std::string RandomLetters() {
  static thread_local std::random_device source;
  std::uniform_int_distribution<std::size_t> pick(0, kNameLetters.size() - 1);
  std::string letters(kRandomLetters, ' ');
  for (char& letter : letters) letter = kNameLetters[pick(source)];
  return letters;
}

// ".BBSLIST.TXT." for BBSLIST.TXT: the temporary files of one file.
std::string TemporaryStem(const std::string& name) { return "." + name + "."; }

bool IsTemporaryName(std::string_view entry, std::string_view stem) {
  if (entry.size() != stem.size() + kRandomLetters || !entry.starts_with(stem)) return false;
  return entry.substr(stem.size()).find_first_not_of(kNameLetters) == std::string_view::npos;
}

// The directory refuses new files: the file can only be rewritten in place.
bool DirectoryRefuses(int error) { return error == EACCES || error == EPERM; }

bool SpaceRefused(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The file system has no files without a name (or the kernel no O_TMPFILE).
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// A file without a name is given one through its descriptor's entry under
// /proc; without /proc it could not be, so none is made.
bool CanNameUnnamedFiles() {
  static const bool available = access(kOwnDescriptors, X_OK) == 0;
  return available;
}

std::string DescriptorPath(int descriptor) {
  return std::string(kOwnDescriptors) + "/" + std::to_string(descriptor);
}

bool SameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace

FileReplacement::FileReplacement(std::string path) : path_(std::move(path)) {}

FileReplacement::~FileReplacement() { Abandon(); }

int FileReplacement::Begin() {
  std::string refusal;
  if (const int error = FollowTrustedPath(path_, geteuid(), target_, refusal))
    return refusal.empty() ? error : Refuse(refusal);
  RemoveStaleTemporaries();
  for (int attempt = 0; attempt < kExamineAttempts; ++attempt) {
    if (attempt > 0) ExamineAgain();
    int error = ExamineExisting();
    if (error == EAGAIN) continue;
    if (error != 0) return error;
    if (!inPlace_) {
      error = CreateTemporary();
      if (error != 0 && !(exists_ && DirectoryRefuses(error))) return error;
      inPlace_ = error != 0 || (exists_ && OwnerWouldChange());
    }
    if (!inPlace_) return 0;
    error = OpenExisting();
    if (error == 0) {
      OpenSpool();
      return 0;
    }
    if (error != ENOENT && error != EAGAIN) return error;
  }
  return EAGAIN;
}

// The link or file stays as it was; the sysop learns which and whose.
int FileReplacement::Refuse(const std::string& refusal) {
  LogToSystem(refusal);
  return EPERM;
}

// The file was swapped for another or went while it was examined: it is
// looked at afresh, under its name.
void FileReplacement::ExamineAgain() {
  Abandon();
  exists_ = false;
  inPlace_ = false;
  target_.file = UniqueFd(
      openat(target_.directory.Get(), target_.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
}

// The file as it is now, judged on its descriptor. A file missing, or gone
// by the time its right to be written is checked, is to be made anew; a
// link put there since the path was followed is EAGAIN.
int FileReplacement::ExamineExisting() {
  if (!target_.file.IsOpen()) return 0;
  if (fstat(target_.file.Get(), &original_) != 0) return errno;
  if (S_ISDIR(original_.st_mode)) return EISDIR;
  if (S_ISLNK(original_.st_mode)) return EAGAIN;
  const bool hardLinked = S_ISREG(original_.st_mode) && original_.st_nlink > 1;
  if (hardLinked && !HardLinkTrusted(target_.directoryStatus, original_, geteuid()))
    return Refuse(SecondNameRefusal(target_.shown, original_));
  // A file another user put where others may add names would take what is
  // written (a caller's record) to them.
  if (!PlacedByTrustedUser(target_.directoryStatus, original_, geteuid()))
    return Refuse(PlantedFileRefusal(target_.shown, original_));
  if (const int error = CheckRightToWrite()) {
    if (error != ENOENT) return error;
    target_.file.Close();
    return 0;
  }
  exists_ = true;
  inPlace_ = !S_ISREG(original_.st_mode) || hardLinked;
  return 0;
}

// Asked of the file examined itself, through its descriptor's entry under
// /proc; without /proc, of the name, not following a link.
int FileReplacement::CheckRightToWrite() const {
  const int checked =
      CanNameUnnamedFiles()
          ? faccessat(AT_FDCWD, DescriptorPath(target_.file.Get()).c_str(), W_OK, AT_EACCESS)
          : faccessat(target_.directory.Get(), target_.name.c_str(), W_OK,
                      AT_EACCESS | AT_SYMLINK_NOFOLLOW);
  return checked == 0 ? 0 : errno;
}

// By name but without following a link, and kept only when it is the file
// examined (EAGAIN otherwise). A device or pipe named as the file is opened
// without waiting for a reader.
int FileReplacement::OpenExisting() {
  targetFile_ = UniqueFd(openat(target_.directory.Get(), target_.name.c_str(),
                                O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!targetFile_.IsOpen()) return errno == ELOOP ? EAGAIN : errno;
  struct stat opened {};
  if (fstat(targetFile_.Get(), &opened) != 0) return errno;
  if (!SameFile(opened, original_)) {
    targetFile_.Close();
    return EAGAIN;
  }
  const int flags = fcntl(targetFile_.Get(), F_GETFL);
  if (flags < 0 || fcntl(targetFile_.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

// What a killed door left of its own: temporary files of this file's name
// pattern, belonging to the door's user. Only one door at a time replaces a
// given file (the lists are made in turn, a drop file belongs to one node),
// so none of them is another door's work in progress.
void FileReplacement::RemoveStaleTemporaries() {
  const int listing = openat(target_.directory.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* stream = fdopendir(listing);
  if (stream == nullptr) {
    close(listing);
    return;
  }
  const std::string stem = TemporaryStem(target_.name);
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(stream)) {
    if (!IsTemporaryName(entry->d_name, stem)) continue;
    struct stat status {};
    if (fstatat(listing, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode) && status.st_uid == geteuid())
      stale.emplace_back(entry->d_name);
  }
  for (const std::string& name : stale) unlinkat(listing, name.c_str(), 0);
  closedir(stream);
}

int FileReplacement::CreateTemporary() {
  const mode_t mode = exists_ ? kPrivateMode : kNewFileMode;
  if (CanNameUnnamedFiles()) {
    temporaryFile_ =
        UniqueFd(openat(target_.directory.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (temporaryFile_.IsOpen()) return 0;
    if (!NoUnnamedFiles(errno)) return errno;
  }
  return CreateNamedTemporary();
}

int FileReplacement::CreateNamedTemporary() {
  const std::string stem = TemporaryStem(target_.name);
  const mode_t mode = exists_ ? kPrivateMode : kNewFileMode;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string name = stem + RandomLetters();
    const int descriptor = openat(target_.directory.Get(), name.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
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
  if (!temporary_.empty()) unlinkat(target_.directory.Get(), temporary_.c_str(), 0);
  temporary_.clear();
  return true;
}

// The new contents of a rewrite in place wait in a file without a name (in
// the file's directory, else the system's temporary one), so that a list of
// a large catalog does not have to be held in memory; only where neither
// takes one are they held in memory.
void FileReplacement::OpenSpool() {
  spool_ =
      UniqueFd(openat(target_.directory.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateMode));
  if (spool_.IsOpen()) return;
  std::error_code error;
  const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
  if (error) return;
  spool_ = UniqueFd(open(temporary.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivateMode));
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

// The complete file without a name gets one: the file's own when there is
// none yet, else a temporary one to rename over it.
int FileReplacement::NameTemporary() {
  const std::string descriptor = DescriptorPath(temporaryFile_.Get());
  const int directory = target_.directory.Get();
  if (!exists_ && linkat(AT_FDCWD, descriptor.c_str(), directory, target_.name.c_str(),
                         AT_SYMLINK_FOLLOW) == 0) {
    return 0;
  }
  const std::string stem = TemporaryStem(target_.name);
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    const std::string name = stem + RandomLetters();
    if (linkat(AT_FDCWD, descriptor.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The complete file takes the mode of the one it replaces only now, so that
// nobody reads it half written.
int FileReplacement::RenameIntoPlace() {
  const bool unnamed = temporary_.empty();
  int error = 0;
  if (exists_ && fchmod(temporaryFile_.Get(), original_.st_mode & kPermissionBits) != 0)
    error = errno;
  if (error == 0 && fsync(temporaryFile_.Get()) != 0) error = errno;
  if (error == 0 && unnamed) error = NameTemporary();
  const int closeError = temporaryFile_.Close();
  if (error == 0) error = closeError;
  if (error != 0 || temporary_.empty()) return error;
  const int directory = target_.directory.Get();
  if (renameat(directory, temporary_.c_str(), directory, target_.name.c_str()) != 0) return errno;
  temporary_.clear();
  return 0;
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
  if (!temporary_.empty()) unlinkat(target_.directory.Get(), temporary_.c_str(), 0);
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
