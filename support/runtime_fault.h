// A run-time failure of a file, disk or number operation, carried to the
// application's error handler with the program's error code.
#pragma once

#include <string>

namespace harrow {

struct RuntimeFault {
  int code = 0;        // 53 file not found, 61 disk full, 62 past end of file, ...
  std::string detail;  // what failed, for the developer; never shown to callers
};

// The program's error code for a Linux errno value:
//   ENOSPC, EDQUOT, EFBIG                                61 disk full
//   EROFS, EACCES, EPERM, ETXTBSY, EAGAIN (a lock held
//     elsewhere), EBUSY, ENOLCK                          70 permission denied
//   ENOTDIR                                              76 path not found
//   ENOENT                                               53 file not found
//   EIO                                                  57 device I/O error
//   ENXIO, ENODEV, ENOMEDIUM                             71 disk not ready
//   EMFILE, ENFILE                                       67 too many files
//   EBADF                                                52 bad file number
//   EEXIST                                               58 file already exists
//   ENAMETOOLONG, EILSEQ                                 64 bad file name
//   anything else (EISDIR, ELOOP, ...)                   75 path/file access error
int ErrorCodeFromErrno(int error);

// As ErrorCodeFromErrno, but ENOENT for a path whose parent directory does
// not exist is 76 (path not found) rather than 53.
int ErrorCodeForPath(int error, const std::string& path);

// Throws RuntimeFault with the code for errno. Pass the path that failed as
// the detail, so that a missing directory (76) is told from a missing file.
[[noreturn]] void ThrowFileFault(int error, const std::string& detail);

}  // namespace harrow
