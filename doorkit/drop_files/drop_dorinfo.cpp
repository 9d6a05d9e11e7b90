#include "doorkit/drop_files/drop_dorinfo.h"

#include <array>

#include "doorkit/caller_info.h"
#include "doorkit/drop_files/drop_common.h"
#include "support/number_text.h"

namespace harrow {

namespace {

constexpr int kLinesRereadAtClose = 10;
constexpr int kKeptLeadingLines = 5;
constexpr std::size_t kPortDigitAt = 3;         // "COM1": the port number's character
constexpr std::size_t kDataBitsAfterBlank = 8;  // "2400 BAUD,N,8,1": the 8 after "BAUD,N,"

// "2400 BAUD,N,8,1": the speed is the text before the first blank, the data
// bits the character 8 places after that blank. Some boards write the speed
// alone ("57600"): then the whole line is the speed and the data bits stay.
void DecodeSpeedLine(const std::string& line, CallerInfo& caller) {
  const auto blank = line.find(' ');
  if (blank == std::string::npos) {
    caller.BaudRate = RoundToInt32(NumericValue(line));
    return;
  }
  caller.BaudRate = RoundToInt32(NumericValue(line.substr(0, blank)));
  const std::size_t bitsAt = blank + kDataBitsAfterBlank;
  // A line too short to hold them, or holding no digit there, keeps the data
  // bits the reader started with rather than opening the port with none.
  if (bitsAt < line.size() && line[bitsAt] >= '1' && line[bitsAt] <= '9') {
    caller.DataBits = static_cast<float>(line[bitsAt] - '0');
  }
}

}  // namespace

void DecodeDorInfo(std::string_view content, CallerInfo& caller, LayoutRules& rules) {
  DropLines lines{std::string(content), kDorInfoLines};
  rules.splitName = false;
  rules.singleNode = true;

  for (int line = 1; line <= 3; ++line) lines.Line();  // board and sysop names
  const std::string port = lines.Line();
  caller.CommPort = port.size() > kPortDigitAt
                        ? static_cast<float>(NumericValue(port.substr(kPortDigitAt, 1)))
                        : 0;
  DecodeSpeedLine(lines.Line(), caller);
  lines.Single();  // not used, but written back as a single-precision number
  caller.FirstName = lines.Line();
  caller.LastName = lines.Line();
  caller.City = lines.Line();
  caller.GraphicsMode = lines.Single();
  caller.Security = RoundToInt16(lines.Number());
  caller.MinutesAllowed = lines.Single();

  caller.UserName = caller.FirstName + " " + caller.LastName;
  rules.localCall = caller.BaudRate == 0;
}

std::string BuildDorInfo(std::string_view content, CallerInfo& caller, float minutesLeft) {
  DropLines lines{std::string(content), kLinesRereadAtClose};
  std::array<std::string, kKeptLeadingLines> leading;
  for (std::string& line : leading) line = lines.Line();
  const float line6 = lines.Single();
  caller.FirstName = lines.Line();
  const std::string line8 = lines.Line();
  lines.Line();
  caller.GraphicsMode = lines.Single();
  const std::vector<std::string> boardLines = lines.LinesAfter(kDorInfoLines);
  const BoardLines board(content);

  std::string out;
  for (const std::string& line : leading) PutLine(out, line);
  PutLine(out, NumberBack(board, 6, line6));
  PutLine(out, caller.FirstName);
  PutLine(out, line8);
  PutLine(out, caller.City.View());
  PutLine(out, NumberBack(board, 10, caller.GraphicsMode));
  PutLine(out, NumberBack(board, 11, caller.Security));
  PutLine(out, PrintForm(minutesLeft));
  for (const std::string& line : boardLines) PutLine(out, line);
  return out;
}

}  // namespace harrow
