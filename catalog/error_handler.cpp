/*
 * Turns a failure code and the running step into a message, a log entry and the end of the door.
 * ErrorHandler works out the message once and hands it to the local screen, the log entry and the
 * sysop's line. The text builders above it touch neither files nor the screen; AppendToLog does
 * the writing, and its result decides where the sysop's line goes. DoorClose comes last, after
 * everything is reported.
 */
#include "catalog/error_handler.h"

#include <fcntl.h>

#include <cstdio>

#include "catalog/catalog_state.h"
#include "doorkit/door.h"
#include "doorkit/door_close.h"
#include "doorkit/local_print.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/file_io.h"
#include "services/file_names.h"
#include "services/file_trust.h"
#include "services/system_log.h"
#include "support/fixed_field.h"
#include "support/number_text.h"
#include "support/pc_colours.h"
#include "support/runtime_fault.h"

namespace harrow {

namespace {

constexpr int kBlinkingRed = pc::kRed + pc::kBlinkAdd;
constexpr std::string_view kLineEnd = "\r\n";
// The date takes ten columns, so the time starts after four blanks.
constexpr std::size_t kTimeColumn = 14;
constexpr std::string_view kLogSeparator = "------------------------------  ";
constexpr mode_t kNewFilePermissions = 0666;  // narrowed by the umask

// Adds no blank of its own: SignedText brings one before a positive number, so step 50 gives
// "NUMERIC OVERFLOW IN 50".
std::string WithStep(std::string_view text, int step) {
  return std::string(text) + SignedText(step);
}

// The steps that open Harrow.DAT and nothing else.
bool CatalogOpening(int step) { return step == step::kAddOpen || step == step::kViewOpen; }

std::string TwoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string DateText(const ClockReading& now) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month, now.day, now.year);
  return text;
}

std::string TimeText(const ClockReading& now) {
  return TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
}

// Appends the entry in one write, so that entries of two nodes failing at
// once do not interleave. A link someone else planted in the door
// directory is not written through (see file_trust.h). Returns 0, or the
// code of the failure.
int AppendToLog(const std::string& entry) {
  const std::string path = ResolvePath(kErrorLogName);
  UniqueFd log;
  // O_APPEND puts the write at the current end of the file even when another node has just added
  // to it. O_NOCTTY and O_CLOEXEC keep the log from becoming the controlling terminal or being
  // inherited by a started program.
  int error = OpenTrustedFile(path, O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC,
                              kNewFilePermissions, log);
  // Each step runs only if the one before succeeded, so the first failure is the one returned.
  // Close is checked as well, because a write error may surface only there.
  if (error == 0) error = WriteAll(log.Get(), entry);
  if (error == 0) error = log.Close();
  return error == 0 ? 0 : ErrorCodeForPath(error, path);
}

}  // namespace

std::string ErrorMessage(int code, int step) {
  using namespace error_code;
  switch (code) {
    case kNumericOverflow:
      return WithStep("NUMERIC OVERFLOW IN", step);
    case kOutOfRange:
      return "VARIALBE OUT OF RANGE AT ";
    case kDivisionByZero:
      return WithStep("DIVISION BY ZERO IN", step);
    case kDeviceTimeout:
    case kDeviceFault:
      return "PRINTER NOT RESPONDING";
    case kOutOfPaper:
      return "PRINTER OUT OF PAPER";
    case kFileNotFound:
      return "FILE NOT FOUND";
    case kDeviceIoError:
      return WithStep("I/O ERROR IN", step);
    case kDiskFull:
      return "DISK FULL";
    case kPastEndOfFile:
      // In the start-up step this code comes from a configuration file that ran out of lines. Code
      // 62 in step 1 gives "Harrow.CFG NOT COMPLETE"; in step 60 it gives "PAST END OF FILE 60".
      return step == step::kStartUp ? "Harrow.CFG NOT COMPLETE"
                                    : WithStep("PAST END OF FILE", step);
    case kCommunicationsOverflow:
      return "COMMUNICATIONS OVERFLOW";
    case kPermissionDenied:
      return "DISK IS WRITE PROTECTED";
    case kDiskNotReady:
      return "DISK IS NOT READY";
    case kDiskMediaError:
      return "DISK MEDIA ERROR";
    case kPathFileAccessError:
      return CatalogOpening(step) ? "Harrow.DAT IS NOT A FILE" : "PATH/FILE ACCESS ERROR";
    case kPathNotFound:
      return step == step::kListsEntries ? "PATH ERROR CREATING BBS LIST" : "PATH NOT FOUND";
    case kFunctionNotAvailable:
      return "FUNCTION NOT AVAILABLE";
    // Codes without a case, such as 63, end here; callers test for the empty text before adding
    // punctuation.
    default:
      return "";
  }
}

std::string ErrorLogEntry(const ClockReading& now, int code, int step, std::string_view message,
                          std::string_view version) {
  std::string entry;
  entry.append(kLogSeparator).append(kLineEnd);
  entry.append(FitToWidth(DateText(now), kTimeColumn)).append(TimeText(now)).append(kLineEnd);
  entry.append("ERROR").append(SignedText(code)).append(" AT LINE").append(SignedText(step));
  entry.append(" ").append(kLineEnd);
  // An empty message still writes its line end, which keeps every entry at five lines.
  entry.append(message).append(kLineEnd);
  entry.append("VERSION     = ").append(version).append(kLineEnd);
  return entry;
}

std::string SysopErrorLine(int code, int step, std::string_view message, std::string_view detail) {
  std::string line = "ERROR" + SignedText(code) + " AT LINE" + SignedText(step) + ":";
  if (!message.empty()) line.append(" ").append(message);
  if (!detail.empty()) line.append(" (").append(detail).append(")");
  return line;
}

void ErrorHandler(Door& door, int code, int step, std::string_view detail) {
  // The message is for the sysop at the keyboard only.
  LocalColour(door, kBlinkingRed, pc::kBlack);
  LocalPrint(door, "ERROR in Harrowfile processing ", 0);
  const std::string message = ErrorMessage(code, step);
  if (!message.empty()) LocalPrint(door, "- " + message, 1);

  const std::string entry =
      ErrorLogEntry(door.clock->Now(), code, step, message, door.state.ProgramVersion);
  const std::string line = SysopErrorLine(code, step, message, detail);
  // Where the log cannot be written, the sysop still learns of the error,
  // and of the log.
  const int logFailure = AppendToLog(entry);
  if (logFailure == 0) {
    LogToSystem(line);
  } else {
    door.console->Report(line);
    // The second report describes the log's own failure, using its code but the step of the
    // original error.
    door.console->Report(std::string(kErrorLogName) + " could not be written: " +
                         SysopErrorLine(logFailure, step, ErrorMessage(logFailure, step), {}));
  }

  LocalColour(door, pc::kLightGrey, pc::kBlack);
  // Set before DoorClose, since nothing after that call runs. It replaces the line SetSignOffLines
  // chose; the second line stays as it was.
  door.state.SignOffLine1 = "Error in " + door.state.ProgramName;
  DoorClose(door);
}

}  // namespace harrow
