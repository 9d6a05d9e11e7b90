// The catalog's one failure path: a local message, an entry in BBSERROR.LOG
// and the close of the door with "Error in" as the first sign-off line.
#pragma once

#include <string>
#include <string_view>

#include "services/clock.h"

namespace harrow {

struct Door;

constexpr std::string_view kErrorLogName = "BBSERROR.LOG";

// Error codes the catalog itself raises or names.
namespace error_code {
constexpr int kNumericOverflow = 6;
constexpr int kOutOfRange = 9;
constexpr int kDivisionByZero = 11;
constexpr int kDeviceTimeout = 24;
constexpr int kDeviceFault = 25;
constexpr int kOutOfPaper = 27;
constexpr int kFileNotFound = 53;
constexpr int kDeviceIoError = 57;
constexpr int kDiskFull = 61;
constexpr int kPastEndOfFile = 62;
constexpr int kBadRecordNumber = 63;
constexpr int kCommunicationsOverflow = 69;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kDiskMediaError = 72;
constexpr int kPathFileAccessError = 75;  // a directory where a file belongs, ...
constexpr int kPathNotFound = 76;
constexpr int kFunctionNotAvailable = 254;
}  // namespace error_code

// The message for a code raised in a step; empty for codes without one.
std::string ErrorMessage(int code, int step);

// The five CR LF lines one error adds to the log.
std::string ErrorLogEntry(const ClockReading& now, int code, int step, std::string_view message,
                          std::string_view version);

// Shows the failure locally, logs it and closes the door; never returns.
// A log that cannot be written does not keep the door from closing.
[[noreturn]] void ErrorHandler(Door& door, int code, int step);

}  // namespace harrow
