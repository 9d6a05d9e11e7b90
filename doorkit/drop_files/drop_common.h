// What the drop-file layouts share: reading a text drop file one value a
// line, the report of a damaged file, and the read and write-back frames
// around each layout's own decoding and building.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "doorkit/drop_files/drop_files.h"
#include "support/text_file_reader.h"

namespace harrow {

struct CallerInfo;

// A drop file that does not hold what its layout needs. what completes the
// sentence "Drop file ( PATH ) ...", e.g. "line 16: a number was expected".
struct DropFileFault {
  std::string what;
};

// The lines of a text drop file, read from the top, one value a line: a
// comma inside a value never moves the values after it. CR LF and bare LF
// both end a line.
class DropLines {
 public:
  // expectedLines is only named in the message when the file ends early.
  DropLines(std::string content, int expectedLines);

  // The next line without its line end.
  std::string Line();
  // The next line with the blanks around it trimmed.
  std::string Item();
  // The numeric value of the next line; an empty (or all-blank) line is 0,
  // a line that does not start like a number is a fault.
  double Number();
  // Number() for a single-precision field: a value beyond single
  // precision's range is a fault rather than an infinity that would be
  // timed with and written back.
  float Single();
  // The lines after lineNumber (those before it not yet read are skipped),
  // for carrying the board's own lines back unchanged.
  std::vector<std::string> LinesAfter(int lineNumber);

 private:
  TextFileReader reader_;
  int expected_lines_;
};

// Appends text and the CR LF that every written line ends with.
void PutLine(std::string& out, std::string_view text);

// A layout's reader: fills the caller record from the whole file's bytes;
// throws DropFileFault.
using DropDecoder = void (*)(std::string_view content, CallerInfo& caller, LayoutRules& rules);

// Starts the caller record (DataBits 8, SysopFullName), finds and loads the
// drop file, decodes it and finishes the reader. A missing or damaged file
// ends the program with its message on the local screen.
void ReadDropFile(Door& door, const std::string& irqText, const std::string& addrText,
                  DropDecoder decode);

// The pieces of WriteDropFile, in the order it runs them.
bool LoadForWriteBack(Door& door, std::string& diskPath, std::string& content);
void ReportWriteBackFault(Door& door, const DropFileFault& fault);
// Replaces the drop file as a whole, keeping what the board set up for it
// (see FileReplacement): the board finds either its old file or the whole
// new one. False (with a local message) when that fails.
bool ReplaceDropFile(Door& door, const std::string& diskPath, std::string_view content);

// A layout's write-back: build gives the new file's bytes from the file as
// it is now (and the caller record it captured); it throws DropFileFault
// when the file no longer holds what it needs.
template <typename Build>
void WriteDropFile(Door& door, Build build) {
  std::string diskPath;
  std::string content;
  if (!LoadForWriteBack(door, diskPath, content)) return;
  std::string written;
  try {
    written = build(std::string_view(content));
  } catch (const DropFileFault& fault) {
    ReportWriteBackFault(door, fault);
    return;
  }
  ReplaceDropFile(door, diskPath, written);
}

}  // namespace harrow
