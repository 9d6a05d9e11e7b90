/*
 * Turns the text of a DOOR.SYS file into the caller record and, at the close, gives the text back
 * with the door's values in it. Both directions go strictly by line position: the decoder takes
 * one read per line in file order, and the builder puts its 31 lines out in that same order. The
 * record does not keep the file's speed lines as they were read, so the builder reads the first
 * five lines afresh from the content it is given.
 */
#include "doorkit/drop_files/drop_doorsys.h"

#include "doorkit/caller_info.h"
#include "doorkit/drop_files/drop_common.h"
#include "support/number_text.h"

namespace harrow {

namespace {

constexpr int kLinesRereadAtClose = 5;
constexpr std::size_t kPortDigitAt = 3;  // "COM1:": the port number's character
constexpr std::string_view kLocalPort = "COM0";
constexpr int32_t kLockedSpeed = 19200;  // line 5 "Y": the modem is locked at this speed
constexpr float kSevenDataBits = 7;
constexpr float kSecondsPerMinute = 60;

// Each call uses up one line, so the order of the calls in DecodeDoorSys is the order of the flags
// in the file. An item other than "Y" counts as off.
float YesFlag(DropLines& lines) { return lines.Item() == "Y" ? kBoardFlagOn : 0; }

std::string YesNo(float flag) { return flag == kBoardFlagOn ? "Y" : "N"; }

// Graphics wins over the data bits: with GraphicsMode 1 the word is "GR" even on a 7-bit line. The
// decoder keeps only "GR" or not, so "7E" and "NG" are told apart here by DataBits alone.
std::string GraphicsWord(const CallerInfo& caller) {
  if (caller.GraphicsMode == 1) return "GR";
  return caller.DataBits == kSevenDataBits ? "7E" : "NG";
}

}  // namespace

void DecodeDoorSys(std::string_view content, CallerInfo& caller, LayoutRules& rules) {
  DropLines lines{std::string(content), kDoorSysLines};

  const std::string port = lines.Item();
  rules.localCall = port.starts_with(kLocalPort);
  // "COM2:" gives 2; a text of three characters or fewer has no character at that place and gives
  // port 0.
  caller.CommPort = port.size() > kPortDigitAt
                        ? static_cast<float>(NumericValue(port.substr(kPortDigitAt, 1)))
                        : 0;
  const double speed = lines.Number();
  if (!rules.localCall) caller.BaudRate = RoundToInt32(speed);
  caller.DataBits = lines.Single();
  caller.NodeNumber = lines.Single();
  // The read stands left of the && on purpose: the other way round a local call would skip it, and
  // every later field would come from one line too early.
  if (lines.Item() == "Y" && !rules.localCall) caller.BaudRate = kLockedSpeed;

  caller.ScreenFlag = YesFlag(lines);
  caller.PrinterFlag = YesFlag(lines);
  caller.PageBell = YesFlag(lines);
  caller.CallerAlarm = YesFlag(lines);
  caller.UserName = lines.Item();
  caller.City = lines.Line();
  caller.HomePhone = lines.Item();
  caller.DataPhone = lines.Item();
  caller.Password = lines.Item();
  caller.Security = RoundToInt16(lines.Number());
  caller.NumTimesOn = RoundToInt16(lines.Number());
  caller.LastDateOn = lines.Item();
  lines.Number();  // seconds left: the minutes on the next line are used
  caller.MinutesAllowed = lines.Single();
  caller.GraphicsMode = lines.Item() == "GR" ? 1 : 0;
  caller.PageLength = RoundToInt16(lines.Number());
  caller.ExpertMode = lines.Item();
  caller.Conferences = lines.Item();
  caller.Conference = RoundToInt16(lines.Number());
  caller.ExpireDate = lines.Item();
  caller.RecordNumber = lines.Single();
  caller.Protocol = lines.Item();
  caller.UpFiles = RoundToInt16(lines.Number());
  caller.DlFiles = RoundToInt16(lines.Number());
  caller.DlBytes = lines.Number();
  caller.ByteLimit = lines.Number();
}

std::string BuildDoorSys(std::string_view content, CallerInfo& caller, float minutesLeft) {
  DropLines lines{std::string(content), kLinesRereadAtClose};
  const std::string port = lines.Item();
  const int32_t speed = RoundToInt32(lines.Number());
  // Set before GraphicsWord runs below, which chooses "7E" or "NG" by it.
  caller.DataBits = lines.Single();
  lines.Item();
  const std::string locked = lines.Item();
  const std::vector<std::string> boardLines = lines.LinesAfter(kDoorSysLines);
  const BoardLines board(content);

  std::string out;
  // The number passed along is the line's place in the file and must match the place of the
  // PutLine call in this list.
  PutLine(out, TextBack(board, 1, port));
  PutLine(out, NumberBack(board, 2, speed));
  PutLine(out, NumberBack(board, 3, caller.DataBits));
  PutLine(out, NumberBack(board, 4, caller.NodeNumber));
  PutLine(out, TextBack(board, 5, locked));
  PutLine(out, YesNo(caller.ScreenFlag));
  PutLine(out, YesNo(caller.PrinterFlag));
  PutLine(out, YesNo(caller.PageBell));
  PutLine(out, YesNo(caller.CallerAlarm));
  PutLine(out, TextBack(board, 10, caller.UserName));
  PutLine(out, caller.City.View());
  PutLine(out, TextBack(board, 12, caller.HomePhone));
  PutLine(out, TextBack(board, 13, caller.DataPhone));
  PutLine(out, TextBack(board, 14, caller.Password));
  PutLine(out, NumberBack(board, 15, caller.Security));
  PutLine(out, NumberBack(board, 16, caller.NumTimesOn));
  PutLine(out, TextBack(board, 17, caller.LastDateOn));
  PutLine(out, PrintForm(minutesLeft * kSecondsPerMinute));
  PutLine(out, PrintForm(minutesLeft));
  PutLine(out, GraphicsWord(caller));
  PutLine(out, NumberBack(board, 21, caller.PageLength));
  PutLine(out, TextBack(board, 22, caller.ExpertMode));
  PutLine(out, TextBack(board, 23, caller.Conferences));
  PutLine(out, NumberBack(board, 24, caller.Conference));
  PutLine(out, TextBack(board, 25, caller.ExpireDate));
  PutLine(out, NumberBack(board, 26, caller.RecordNumber));
  PutLine(out, TextBack(board, 27, caller.Protocol));
  PutLine(out, NumberBack(board, 28, caller.UpFiles));
  PutLine(out, NumberBack(board, 29, caller.DlFiles));
  PutLine(out, NumberBack(board, 30, caller.DlBytes));
  PutLine(out, NumberBack(board, 31, caller.ByteLimit));
  for (const std::string& line : boardLines) PutLine(out, line);
  return out;
}

}  // namespace harrow
