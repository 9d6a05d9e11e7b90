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

// The one line for the sysop, in the system log and where the log cannot
// be written on standard error: code, step and message, and what failed
// when that is known ("ERROR 70 AT LINE 70: DISK IS WRITE PROTECTED
// (files/BBSLIST.TXT)").
std::string SysopErrorLine(int code, int step, std::string_view message, std::string_view detail);

// Shows the failure locally, logs it in BBSERROR.LOG and the system log and
// closes the door; never returns. A log that cannot be written does not keep
// the door from closing: the line then also goes to the sysop's report
// (standard error, unless that is the caller's line). detail says what
// failed, for the sysop only.
[[noreturn]] void ErrorHandler(Door& door, int code, int step, std::string_view detail = {});

}  // namespace harrow
