#include "doorkit/status_line.h"

#include <cstdio>
#include <string>
#include <vector>

#include "doorkit/door.h"
#include "doorkit/output.h"
#include "support/number_text.h"

namespace harrow {

namespace {

constexpr int kMainWindow = 1;
constexpr int kStatusWindow = 2;
constexpr int kTopRow = 24;
constexpr int kBottomRow = 25;
// Column 80 is never written: a character there would wrap the status
// window's cursor and, on the last row, scroll it.
constexpr std::size_t kDrawnColumns = 79;

constexpr int kBlack = 0, kBlue = 1, kRed = 4, kGrey = 7, kYellow = 14;
constexpr int kBlinkingGrey = 23;  // grey + 16: blinking

constexpr int kFlagsColumn = 40;
constexpr int kGraphicsColumn = 46;
constexpr int kTimeLeftColumn = 62;
constexpr int kTitleColumn = 18;
constexpr int kTitleWidth = 48;
constexpr int kLogonTimeColumn = 68;

constexpr float kFlagOn = -1;
constexpr int32_t kLocalBaudRate = 1;

const char* const kKitTitle = " Lanternkeep 4.0B";

// One stretch of a status row in one colour.
struct Run {
  int foreground;
  int background;
  std::string text;
};

// A status row as runs of colour, filled column by column as the local
// cursor would move.
class StatusRow {
 public:
  void Add(int foreground, int background, std::string_view text) {
    if (runs_.empty() || runs_.back().foreground != foreground || runs_.back().background != background)
      runs_.push_back({foreground, background, {}});
    runs_.back().text += text;
    length_ += text.size();
  }
  // Blanks up to (not including) a column; nothing when the text is there.
  void TabTo(int column) {
    const std::size_t target = static_cast<std::size_t>(column - 1);
    if (length_ < target) Add(kBlack, kGrey, std::string(target - length_, ' '));
  }
  // Cuts the row to the columns the status line may use.
  void Finish() {
    TabTo(static_cast<int>(kDrawnColumns) + 1);
    std::size_t kept = 0;
    for (auto run = runs_.begin(); run != runs_.end(); ++run) {
      if (kept + run->text.size() >= kDrawnColumns) {
        run->text.resize(kDrawnColumns - kept);
        runs_.erase(run + 1, runs_.end());
        break;
      }
      kept += run->text.size();
    }
    length_ = kDrawnColumns;
  }
  const std::vector<Run>& Runs() const { return runs_; }

 private:
  std::vector<Run> runs_;
  std::size_t length_ = 0;
};

// Bytes the local window would act on instead of showing (bell, cursor
// moves, line ends, clear, escape sequences) show as blanks, so a name can
// neither move the status line nor sound the bell at every print.
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    switch (c) {
      case '\a': case '\b': case '\t': case '\n': case '\f': case '\r': case '\x1b':
        c = ' ';
        break;
      default:
        break;
    }
  }
  return shown;
}

std::string HoursMinutes(int hours, int minutes) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", hours, minutes);
  return text;
}

const char* GraphicsName(float graphicsMode) {
  if (graphicsMode == 2) return "AVT";
  if (graphicsMode == 1) return "GR";
  return "NGR";
}

StatusRow TopRow(const Door& door) {
  const CallerInfo& caller = door.caller;
  StatusRow row;
  if (door.state.NetworkMode == 1) {
    std::string node = PlainNumberText(caller.NodeNumber);
    if (node.size() == 1) node += ' ';
    row.Add(kYellow, kRed, node);
  } else {
    row.Add(kBlack, kGrey, "  ");
  }
  const std::string speed =
      caller.BaudRate == kLocalBaudRate ? std::string("Local") : PlainNumberText(static_cast<int64_t>(caller.BaudRate));
  row.Add(kBlack, kGrey, " (" + speed + ") " + Shown(caller.UserName));
  row.TabTo(kFlagsColumn);
  std::string flags = "(";
  if (caller.PrinterFlag == kFlagOn) flags += 'P';
  if (caller.PageBell == kFlagOn) flags += 'B';
  if (caller.CallerAlarm == kFlagOn) flags += 'A';
  row.Add(kBlack, kGrey, flags + ")");
  row.TabTo(kGraphicsColumn);
  row.Add(kBlack, kGrey, std::string("(") + GraphicsName(caller.GraphicsMode) + ")");
  row.TabTo(kTimeLeftColumn);
  row.Add(kBlack, kGrey, "Timeleft : " + SignedText(door.state.MinutesLeftNow));
  row.Finish();
  return row;
}

StatusRow BottomRow(const Door& door, const ClockReading& now) {
  const CallerInfo& caller = door.caller;
  StatusRow row;
  row.Add(kBlue, kGrey, kKitTitle);
  const std::string title = Shown(door.state.ProgramName + " " + door.state.ProgramVersion);
  const int lead = static_cast<int>(title.size()) > kTitleWidth ? 0 : (kTitleWidth - static_cast<int>(title.size())) / 2;
  row.TabTo(kTitleColumn);
  row.Add(kBlack, kGrey, std::string(static_cast<std::size_t>(lead), ' ') + title);
  row.TabTo(kLogonTimeColumn);
  row.Add(kBlack, kGrey, Shown(caller.LogonTime));
  if (caller.ExitAfterCall == kFlagOn) row.Add(kBlinkingGrey, kBlack, "X");
  if (caller.SysopNext == kFlagOn) row.Add(kBlinkingGrey, kBlack, "N");
  if (caller.ExitAfterCall == 0 && caller.SysopNext == 0) row.Add(kBlack, kGrey, " ");
  row.Add(kBlack, kGrey, HoursMinutes(now.hour, now.minute));
  row.Finish();
  return row;
}

// True when the screen row already shows exactly these runs.
bool RowShows(const Door& door, int screenRow, const StatusRow& row) {
  const ScreenBuffer& buffer = door.screen.Buffer();
  int column = 0;
  for (const Run& run : row.Runs()) {
    const auto attribute = static_cast<uint8_t>(LocalScreen::ColourToAttr(run.foreground, run.background));
    for (char c : run.text) {
      const Cell& cell = buffer.At(screenRow - 1, column++);
      if (cell.character != static_cast<uint8_t>(c) || cell.attribute != attribute) return false;
    }
  }
  return true;
}

void DrawRow(Door& door, int screenRow, const StatusRow& row) {
  LocalLocate(door, screenRow, 1);
  for (const Run& run : row.Runs()) {
    LocalColour(door, run.foreground, run.background);
    LocalPrint(door, run.text, 0);
  }
}

}  // namespace

// Runs at every printed text, so it first builds both rows and compares them
// with the screen: when the screen already shows them, nothing is drawn and
// nothing moves. Otherwise both rows are drawn, a few writes per row.
void StatusLine(Door& door) {
  const ClockReading now = door.clock->Now();
  const StatusRow top = TopRow(door);
  const StatusRow bottom = BottomRow(door, now);
  if (RowShows(door, kTopRow, top) && RowShows(door, kBottomRow, bottom)) {
    door.state.LocalWindow = kMainWindow;
    return;
  }

  int row = 0, column = 0;
  int16_t result = 0;
  door.screen.WinGetCursor(kMainWindow, row, column, result);
  ScreenBuffer& buffer = door.screen.Buffer();
  buffer.SetCursorVisible(false);
  door.state.LocalWindow = kStatusWindow;
  DrawRow(door, kTopRow, top);
  DrawRow(door, kBottomRow, bottom);
  buffer.SetCursorVisible(true);
  LocalColour(door, static_cast<int>(door.state.InputColour), static_cast<int>(door.state.BackColour));
  door.state.LocalWindow = kMainWindow;
  LocalLocate(door, row, column);
}

}  // namespace harrow
