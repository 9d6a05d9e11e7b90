/*
 * Turns the text of one drop-file layout into the caller record at log-on and back into text at
 * the close. Decoding walks a single line reader from top to bottom, so the order of the
 * statements is the layout itself: one read left out or added shifts every value after it. The
 * write-back puts the lines in the same order, and for most values compares the record with the
 * board's own line to decide which form goes back. Both directions throw DropFileFault on a file
 * that ends too early, at 29 lines for the decode and at 7 for the write-back.
 */
#include "doorkit/drop_files/drop_callinfo.h"

#include <algorithm>

#include "doorkit/caller_info.h"
#include "doorkit/drop_files/drop_common.h"
#include "support/number_text.h"

namespace harrow {

namespace {

constexpr int kLinesBeforeTable = 7;  // the write-back reads these, then keeps the rest
constexpr int kOwnLine11 = 11;
constexpr float kSevenDataBits = 7;
constexpr float kEightDataBits = 8;

struct SpeedCode {
  double code;
  int32_t speed;
};
// Codes the layout names; any other leaves the speed unset (0).
constexpr SpeedCode kSpeedCodes[] = {{0, 2400}, {1, 300}, {2, 1200}, {3, 9600}};

// Matches exactly: code 3 gives 9600 and code 5 gives 0. An empty line reads as 0 and so counts as
// 2400.
int32_t SpeedForCode(double code) {
  for (const SpeedCode& entry : kSpeedCodes) {
    if (entry.code == code) return entry.speed;
  }
  return 0;
}

}  // namespace

void DecodeCallInfo(std::string_view content, CallerInfo& caller, LayoutRules& rules) {
  DropLines lines{std::string(content), kCallInfoLines};
  rules.singleNode = true;

  caller.UserName = lines.Item();
  // The code is written back as a single-precision number.
  caller.BaudRate = SpeedForCode(lines.Single());
  // Taken with Line, not Item, so blanks and quotes stay part of the value; that is why the
  // write-back puts it out without comparing it with the board's line.
  caller.City = lines.Line();
  caller.Security = RoundToInt16(lines.Number());
  caller.MinutesAllowed = lines.Single();
  caller.GraphicsMode = lines.Item() == "COLOR" ? 1 : 0;
  caller.Password = lines.Item();
  caller.RecordNumber = lines.Single();
  caller.WildcatLine9 = RoundToInt16(lines.Number());
  caller.WildcatLine10 = lines.Item();
  lines.Item();  // the write-back copies the file's own line 11
  caller.Conferences = lines.Item();
  caller.WildcatLine13 = RoundToInt16(lines.Number());
  caller.WildcatLine14 = lines.Number();
  caller.ByteLimit = lines.Number();
  caller.DlBytes = lines.Number();
  caller.HomePhone = lines.Item();
  caller.LastDateOn = lines.Item();
  caller.ExpertMode = lines.Item() == "NOVICE" ? "N" : "Y";
  caller.Protocol = lines.Item();
  caller.WildcatLine21 = lines.Item();
  caller.NumTimesOn = RoundToInt16(lines.Number());
  caller.PageLength = RoundToInt16(lines.Number());
  caller.WildcatLine24 = RoundToInt16(lines.Number());
  caller.UpFiles = RoundToInt16(lines.Number());
  caller.DlFiles = RoundToInt16(lines.Number());
  caller.DataBits = lines.Item() == "7" ? kSevenDataBits : kEightDataBits;
  // "LOCAL" wins over the port on the next line: the line choice applies it.
  rules.localCall = lines.Item() == "LOCAL";
  // Only the last character counts, so "COM2" gives 2. The empty case is tested first because
  // size() - 1 would wrap round on an empty text.
  const std::string port = lines.Item();
  caller.CommPort =
      port.empty() ? 0 : static_cast<float>(NumericValue(port.substr(port.size() - 1)));
}

std::string BuildCallInfo(std::string_view content, const CallerInfo& caller, float minutesLeft) {
  DropLines lines{std::string(content), kLinesBeforeTable};
  lines.Line();
  // The record holds the speed, not the code (2400 for code 0), so the code has to come from the
  // file again.
  const float speedCode = lines.Single();
  // The values are dropped; the reads only make a file with fewer than seven lines a fault, before
  // any output is built. Lines missing after the seventh read as empty through BoardLines.
  for (int line = 3; line <= kLinesBeforeTable; ++line) lines.Line();
  const BoardLines board(content);

  std::string out;
  PutLine(out, TextBack(board, 1, caller.UserName));
  PutLine(out, NumberBack(board, 2, speedCode));
  PutLine(out, caller.City.View());
  PutLine(out, NumberBack(board, 4, caller.Security));
  PutLine(out, PrintForm(minutesLeft));
  PutLine(out, caller.GraphicsMode == 1 ? "COLOR" : "MONO");
  PutLine(out, TextBack(board, 7, caller.Password));
  PutLine(out, NumberBack(board, 8, caller.RecordNumber));
  PutLine(out, NumberBack(board, 9, caller.WildcatLine9));
  PutLine(out, TextBack(board, 10, caller.WildcatLine10));
  PutLine(out, board.Line(kOwnLine11));
  PutLine(out, TextBack(board, 12, caller.Conferences));
  PutLine(out, NumberBack(board, 13, caller.WildcatLine13));
  PutLine(out, NumberBack(board, 14, caller.WildcatLine14));
  PutLine(out, NumberBack(board, 15, caller.ByteLimit));
  PutLine(out, NumberBack(board, 16, caller.DlBytes));
  PutLine(out, TextBack(board, 17, caller.HomePhone));
  PutLine(out, TextBack(board, 18, caller.LastDateOn));
  PutLine(out, caller.ExpertMode.View() == "N" ? "NOVICE" : "EXPERT");
  PutLine(out, TextBack(board, 20, caller.Protocol));
  PutLine(out, TextBack(board, 21, caller.WildcatLine21));
  PutLine(out, NumberBack(board, 22, caller.NumTimesOn));
  PutLine(out, NumberBack(board, 23, caller.PageLength));
  PutLine(out, NumberBack(board, 24, caller.WildcatLine24));
  PutLine(out, NumberBack(board, 25, caller.UpFiles));
  PutLine(out, NumberBack(board, 26, caller.DlFiles));
  PutLine(out, SignedText(caller.DataBits));
  // The record's speed decides here, not the word the file held: decoding passes "LOCAL" on in
  // rules.localCall alone.
  PutLine(out, caller.BaudRate == kLocalBaudRate ? "LOCAL" : "REMOTE");
  // Line 29 and every line after it, however many the board wrote.
  const int lastLine = std::max(kCallInfoLines, board.LastLine());
  for (int line = kCallInfoLines; line <= lastLine; ++line) PutLine(out, board.Line(line));
  return out;
}

}  // namespace harrow
