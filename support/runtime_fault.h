// A run-time failure of a file, disk or number operation, carried to the
// application's error handler with the program's error code.
#pragma once

#include <string>

namespace harrow {

struct RuntimeFault {
  int code = 0;        // 53 file not found, 61 disk full, 62 past end of file, ...
  std::string detail;  // what failed, for the developer; never shown to callers
};

// The program's error code for a Linux errno value: no space 61, read-only
// or permission 70, missing directory 76, missing file 53, device
// input/output 57, and so on.
int ErrorCodeFromErrno(int error);

// Throws RuntimeFault with the code for errno.
[[noreturn]] void ThrowFileFault(int error, const std::string& detail);

}  // namespace harrow
