/*
 * Turns errno values into the program's error codes and throws them as RuntimeFault.
 * ThrowFileFault asks ErrorCodeForPath, which settles the one case that depends on the path and
 * leaves the rest to the table in ErrorCodeFromErrno. The disk is looked at only for ENOENT.
 */
#include "support/runtime_fault.h"

#include <sys/stat.h>

#include <cerrno>

namespace harrow {

namespace {

constexpr int kDeviceIoError = 57;
constexpr int kFileNotFound = 53;
constexpr int kBadFileNumber = 52;
constexpr int kFileAlreadyExists = 58;
constexpr int kDiskFull = 61;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;

// A failed stat counts as missing, and so does a parent that is not a directory. For a/b.txt the
// path tested is a; a bare name or one directly under the root is not tested.
bool ParentDirectoryMissing(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return false;
  struct stat status {};
  return stat(path.substr(0, slash).c_str(), &status) != 0 || !S_ISDIR(status.st_mode);
}

}  // namespace

int ErrorCodeFromErrno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskFull;
    case EROFS:
    case EACCES:
    case EPERM:
    case ETXTBSY:
    case EAGAIN:
    case EBUSY:
    case ENOLCK:
      return kPermissionDenied;
    case ENOTDIR:
      return kPathNotFound;
    case ENOENT:
      return kFileNotFound;
    case EIO:
      return kDeviceIoError;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDiskNotReady;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EBADF:
      return kBadFileNumber;
    case EEXIST:
      return kFileAlreadyExists;
    case ENAMETOOLONG:
    case EILSEQ:
      return kBadFileName;
    default:
      return kPathFileAccessError;
  }
}

int ErrorCodeForPath(int error, const std::string& path) {
  if (error == ENOENT && ParentDirectoryMissing(path)) return kPathNotFound;
  return ErrorCodeFromErrno(error);
}

// The error arrives as a copy, so the stat made on the way may overwrite errno.
void ThrowFileFault(int error, const std::string& detail) {
  throw RuntimeFault{ErrorCodeForPath(error, detail), detail};
}

}  // namespace harrow
