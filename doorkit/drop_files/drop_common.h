// What the drop-file layouts share: reading a text drop file one value a
// line, the report of a damaged file, and the one read and the one
// write-back around each layout's own decoding and building.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/drop_files/drop_files.h"
#include "support/fixed_field.h"
#include "support/number_text.h"
#include "support/text_file_reader.h"

namespace harrow {

struct CallerInfo;
struct Door;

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
  // The next line with the blanks around it trimmed; a value the board put
  // in double quotes is taken without them.
  std::string Item();
  // The numeric value of the next line (without quotes, as Item); an empty
  // (or all-blank) line is 0, a line that does not start like a number is a
  // fault.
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

// The value of a board's number line, quotes and blanks around it ignored.
double BoardNumber(const std::string& line);

// Appends text and the CR LF that every written line ends with.
void PutLine(std::string& out, std::string_view text);

// The board's own lines of a text drop file as it stands at the write-back,
// numbered from 1, so that what the door did not change goes back as the
// board wrote it.
class BoardLines {
 public:
  explicit BoardLines(std::string_view content);
  // Line n without its line end; empty past the end of the file.
  const std::string& Line(int number) const;
  int LastLine() const { return static_cast<int>(lines_.size()); }

 private:
  std::vector<std::string> lines_;
};

// A value the door read from the board's line and writes back: the door's
// form of what it holds, unless it holds the board's value unchanged yet
// would not give it back exactly (a number beyond its field, 99999 held as
// 32767; a value in double quotes). Then the board's value goes back as the
// board wrote it: a number at its own value, a quoted value as its line.
// width is the field's, or std::string::npos for a text of any length.
std::string KeptText(const std::string& boardLine, std::string_view held, std::size_t width);
std::string KeptNumber(const std::string& boardLine, double held, double heldBoardValue,
                       std::string doorsForm);

// The nearest value each kind of field holds, as the readers store it.
inline double HeldAs(int16_t, double value) { return RoundToInt16(value); }
inline double HeldAs(int32_t, double value) { return RoundToInt32(value); }
// A value beyond single precision is no value a float field holds.
inline double HeldAs(float, double value) {
  return std::fabs(value) <= std::numeric_limits<float>::max() ? static_cast<float>(value) : value;
}
inline double HeldAs(double, double value) { return value; }

template <typename Held>
std::string NumberBack(const BoardLines& board, int line, Held held) {
  const std::string& text = board.Line(line);
  return KeptNumber(text, static_cast<double>(held), HeldAs(held, BoardNumber(text)),
                    PrintForm(held));
}
template <std::size_t Width>
std::string TextBack(const BoardLines& board, int line, const FixedText<Width>& held) {
  return KeptText(board.Line(line), held.View(), Width);
}
// A text of any length: kept whole, never cut.
inline std::string TextBack(const BoardLines& board, int line, const std::string& held) {
  return KeptText(board.Line(line), held, std::string::npos);
}

// The drop file as the board left it, read through trusted links only and
// only when it was put there by a user the door trusts: a link or a file
// another user planted in a node directory others may write could otherwise
// hand the door another node's caller, or make the caller the sysop (see
// file_trust.h). Returns 0 or errno; EPERM with refusal saying which link
// and whose it is, kPlantedDropFile with refusal saying whose the file is.
inline constexpr int kPlantedDropFile = EACCES;
int ReadBoardsDropFile(const std::string& path, std::string& content, std::string& refusal);

// Starts the caller record (DataBits 8, SysopFullName), finds and loads the
// drop file and decodes it into the record. A missing or damaged file ends
// the program with its message on the local screen and in the sysop's
// report, the record as it was.
LayoutRules ReadDropFile(Door& door, DropDecoder decode);

// The log-on steps after the file is read: the name split, the fixed values
// of a layout without nodes, the sysop test and the output settings.
void FinishLogon(Door& door, const LayoutRules& rules);

// Replaces the drop file as a whole (a new file renamed over it, keeping
// what the board set up for it; see FileReplacement), so a failure part-way
// leaves the board its old file. A drop file that is gone, damaged or
// cannot be written gives a local message and nothing else: closing goes
// on.
void WriteDropFile(Door& door, DropBuilder build);

}  // namespace harrow
