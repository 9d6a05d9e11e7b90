/*
 * Carries a drop file through the door's run: it is loaded, decoded and taken into the caller
 * record at log-on, then loaded again, rebuilt and replaced at the close. Each layout hands in its
 * own decode or build function, which reads through DropLines and reports damage by throwing
 * DropFileFault; the fault is caught here and shown locally. A failure at log-on ends the program,
 * while one at the close only gives a message and returns. FinishLogon works on the record that
 * ReadDropFile filled, so it must run after it.
 */
#include "doorkit/drop_files/drop_common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <utility>

#include "doorkit/call_clock.h"
#include "doorkit/door.h"
#include "doorkit/file_exists.h"
#include "doorkit/local_print.h"
#include "services/console.h"
#include "services/file_names.h"
#include "services/file_replace.h"
#include "services/file_trust.h"
#include "services/system_log.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

constexpr int kMessageForeground = pc::kLightRed;
constexpr int kMessageBackground = pc::kBlack;
constexpr int kWithLineEnd = 1;
constexpr float kStartDataBits = 8;
constexpr float kForeColourAfterLogon = pc::kLightGrey;
constexpr const char* kSysopFirstName = "Sysop";
constexpr const char* kLineEnd = "\r\n";

// An empty line and then the message, in light red, on the local screen and
// in the sysop's report; never to the caller.
void ShowLocalMessage(Door& door, const std::string& message) {
  door.console->Report(message);
  LocalColour(door, kMessageForeground, kMessageBackground);
  LocalPrint(door, "", kWithLineEnd);
  LocalPrint(door, message, kWithLineEnd);
  RefreshLocal(door);
}

std::string DropFileMessage(const Door& door, const std::string& what) {
  return "Drop file ( " + door.caller.DropFilePath + " ) " + what;
}

std::string NotFoundMessage(const Door& door) {
  return "Could not find ( " + door.caller.DropFilePath + " )!";
}

constexpr char kQuote = '"';

bool IsQuoted(std::string_view item) { return !item.empty() && item.front() == kQuote; }

// A value in double quotes without them; what follows the closing quote is
// not part of it.
std::string Unquoted(const std::string& item) {
  if (!IsQuoted(item)) return item;
  const auto closing = item.find(kQuote, 1);
  // In "Ann" with its quotes the closing one is at index 4, so three characters are taken from
  // index 1. Without a closing quote the rest of the item is the value.
  return item.substr(1, closing == std::string::npos ? std::string::npos : closing - 1);
}

// What went wrong when the drop file could not be loaded, for its message.
std::string LoadFailure(int error) {
  // A refused file gets the general wording too; the reason for the refusal goes to the system log
  // instead.
  return error == EISDIR ? "is a directory, not a file" : "could not be read";
}

// FirstName is the text before the first blank, LastName the text after it.
void SplitUserName(CallerInfo& caller) {
  // "Mary Ann Lee" becomes "Mary" and "Ann Lee". A name without a blank empties LastName, so no
  // earlier value stays beside the new first name.
  const auto blank = caller.UserName.find(' ');
  if (blank == std::string::npos) {
    caller.FirstName = caller.UserName;
    caller.LastName.clear();
    return;
  }
  caller.FirstName = caller.UserName.substr(0, blank);
  caller.LastName = caller.UserName.substr(blank + 1);
}

// Finds and loads the drop file as it is at the close; false (with a local
// message) when it is gone or cannot be read.
bool LoadForWriteBack(Door& door, std::string& diskPath, std::string& content) {
  if (FileExists(door.caller.DropFilePath) != kFileIsThere) {
    ShowLocalMessage(door, NotFoundMessage(door));
    return false;
  }
  // The resolved path is handed back to the caller, so the replacement goes to the same path the
  // content was read from.
  diskPath = ResolvePath(door.caller.DropFilePath);
  if (const int error = ReadWholeFile(diskPath, content)) {
    ShowLocalMessage(door, DropFileMessage(door, LoadFailure(error) + " - not written back"));
    return false;
  }
  return true;
}

}  // namespace

// Whether the file is the board's is decided on the opened descriptor and
// the status of the directory it was opened in, so a file swapped in after
// the open changes nothing.
int ReadBoardsDropFile(const std::string& path, std::string& content, std::string& refusal) {
  UniqueFd file;
  struct stat directory {};
  if (const int error = OpenTrusted(path, O_RDONLY | O_NOCTTY | O_CLOEXEC, 0, geteuid(), file,
                                    refusal, &directory))
    return error;
  struct stat status {};
  if (fstat(file.Get(), &status) != 0) return errno;
  if (!PlacedByTrustedUser(directory, status, geteuid())) {
    refusal = PlantedFileRefusal(path, status, PlantedUse::kReading);
    // This code is plain EACCES, which an ordinary open can also return, so the text in refusal is
    // what marks a planted file.
    return kPlantedDropFile;
  }
  return ReadWholeFile(file.Get(), content);
}

DropLines::DropLines(std::string content, int expectedLines)
    : reader_(std::move(content)), expected_lines_(expectedLines) {}

std::string DropLines::Line() {
  std::string line;
  if (!reader_.ReadLine(line)) {
    throw DropFileFault{"ends at line " + std::to_string(reader_.LineNumber()) + "; " +
                        std::to_string(expected_lines_) + " lines expected"};
  }
  return line;
}

// Trimming comes before the quotes are taken off, so blanks outside the quotes go and blanks
// inside them stay part of the value.
std::string DropLines::Item() { return Unquoted(Trim(Line())); }

double DropLines::Number() {
  const std::string item = Item();
  // The test comes after the quotes are removed, so a pair of quotes with nothing between them is
  // 0 as well.
  if (item.empty()) return 0;
  if (!LooksNumeric(item)) {
    throw DropFileFault{"line " + std::to_string(reader_.LineNumber()) + ": a number was expected"};
  }
  return NumericValue(item);
}

float DropLines::Single() {
  const double value = Number();
  // Checked while still a double: 1e39 is an ordinary double but lies beyond the largest float,
  // about 3.4e38.
  if (std::fabs(value) > std::numeric_limits<float>::max()) {
    throw DropFileFault{"line " + std::to_string(reader_.LineNumber()) +
                        ": the number is too large"};
  }
  return static_cast<float>(value);
}

// Reads on to the end of the file and, unlike the other readers, takes that end as normal: with no
// lines left the result is empty. Lines read earlier do not come back, even those after
// lineNumber.
std::vector<std::string> DropLines::LinesAfter(int lineNumber) {
  std::vector<std::string> lines;
  std::string line;
  while (reader_.ReadLine(line)) {
    if (reader_.LineNumber() > lineNumber) lines.push_back(line);
  }
  return lines;
}

void PutLine(std::string& out, std::string_view text) {
  out.append(text);
  out.append(kLineEnd);
}

// Does not throw on text that is no number, unlike DropLines::Number; KeptNumber makes that test
// itself before it relies on the value.
double BoardNumber(const std::string& line) { return NumericValue(Unquoted(Trim(line))); }

BoardLines::BoardLines(std::string_view content) {
  TextFileReader reader{std::string(content)};
  std::string line;
  while (reader.ReadLine(line)) lines_.push_back(line);
}

const std::string& BoardLines::Line(int number) const {
  // Returned by reference, so the empty line must outlive the call. Other results refer into
  // lines_ and last only as long as this object.
  static const std::string kNone;
  const std::size_t index = static_cast<std::size_t>(number - 1);
  return number >= 1 && index < lines_.size() ? lines_[index] : kNone;
}

// Only a quoted line can go back as it stands. With "Ann" in quotes on the board's line, a held
// Ann returns the line with its quotes, and a held Bob returns plain Bob. The board's text is
// fitted to the field's width before comparing, because the field could hold no more than that.
std::string KeptText(const std::string& boardLine, std::string_view held, std::size_t width) {
  const std::string item = Trim(boardLine);
  const std::string text = Unquoted(item);
  const std::string kept = width == std::string::npos ? text : FitToWidth(text, width);
  return IsQuoted(item) && kept == held ? boardLine : std::string(held);
}

// heldBoardValue is the board's number after the same rounding or clamping as the field, so
// equality with held means the door changed nothing. A board value of 70000 in a 16-bit field is
// held as 32767: both sides agree, the true value differs, and 70000 is written. If the door has
// since set 20, the sides differ and 20 is written. An unchanged number in quotes returns its
// whole line.
std::string KeptNumber(const std::string& boardLine, double held, double heldBoardValue,
                       std::string doorsForm) {
  const std::string item = Trim(boardLine);
  const std::string text = Unquoted(item);
  const double board = NumericValue(text);
  const bool unchanged = LooksNumeric(text) && std::isfinite(board) && heldBoardValue == held;
  if (!unchanged) return doorsForm;
  if (IsQuoted(item)) return boardLine;
  return board == held ? doorsForm : PrintForm(board);
}

LayoutRules ReadDropFile(Door& door, DropDecoder decode) {
  CallerInfo& caller = door.caller;
  // Set before the record is copied for decoding, so a layout that has no data-bits line keeps 8.
  caller.DataBits = kStartDataBits;
  caller.SysopFullName = caller.SysopFirst + " " + caller.SysopLast;

  if (FileExists(caller.DropFilePath) != kFileIsThere) {
    ShowLocalMessage(door, NotFoundMessage(door));
    // The steps below count on EndProgram not coming back; the same holds for the two later calls,
    // the last of which keeps a half-decoded copy out of the record.
    EndProgram();
  }
  std::string content;
  std::string refusal;
  const int error = ReadBoardsDropFile(ResolvePath(caller.DropFilePath), content, refusal);
  if (!refusal.empty()) LogToSystem(refusal);
  if (error != 0) {
    ShowLocalMessage(door, DropFileMessage(door, LoadFailure(error)));
    EndProgram();
  }

  // Decoded into a copy, so a damaged file leaves the record as it was.
  CallerInfo decoded = caller;
  LayoutRules rules;
  try {
    decode(content, decoded, rules);
  } catch (const DropFileFault& fault) {
    ShowLocalMessage(door, DropFileMessage(door, fault.what));
    EndProgram();
  }
  // Reached only when the whole decode succeeded, so the record takes all of the file's values at
  // once.
  caller = std::move(decoded);
  return rules;
}

void FinishLogon(Door& door, const LayoutRules& rules) {
  CallerInfo& caller = door.caller;
  // The split comes before the sysop test, which looks at FirstName.
  if (rules.splitName) SplitUserName(caller);
  if (rules.singleNode) {
    caller.PageBell = 0;
    caller.CallerAlarm = 0;
    caller.NodeNumber = 1;
  }
  if (caller.FirstName == kSysopFirstName || caller.UserName == caller.SysopFullName) {
    // Only ever switched on here; for other callers the flag keeps the value it had after
    // decoding.
    caller.IsSysop = kKitFlagOn;
  }
  door.state.LocalEchoOff = 0;
  door.state.ForeColour = kForeColourAfterLogon;
}

void WriteDropFile(Door& door, DropBuilder build) {
  std::string diskPath;
  std::string content;
  if (!LoadForWriteBack(door, diskPath, content)) return;
  std::string written;
  try {
    // The whole text is built in memory before the disk is touched, so a fault leaves the board's
    // file as it is. The minutes left are taken at this moment, not from the record.
    written = build(content, door.caller, MinutesLeft(door));
  } catch (const DropFileFault& fault) {
    ShowLocalMessage(door, DropFileMessage(door, fault.what + " - not written back"));
    return;
  }
  if (ReplaceFileContents(diskPath, written) != 0)
    ShowLocalMessage(door, "Could not write back ( " + door.caller.DropFilePath + " )!");
}

}  // namespace harrow
