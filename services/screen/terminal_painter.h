// The bytes that bring the sysop's terminal from what it was last sent to
// what the screen buffer holds: only the rows that changed, each from its
// first to its last changed cell, in the terminal's own control strings.
// The painter only makes bytes; whoever sends them decides when.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "services/screen/screen_buffer.h"

namespace harrow {

constexpr int kAttributeCount = 256;

// What the painter sends, worked out once from the terminal's description.
struct TerminalControls {
  // Each PC attribute's look, complete in itself: it begins with the
  // terminal's attribute reset, so it may follow any other look.
  std::array<std::string, kAttributeCount> looks;
  // Appends the move of the cursor to a 0-based row and column.
  std::function<void(std::string& out, int row, int column)> moveTo;
  std::string plain;    // attributes off
  std::string reverse;  // the note of a terminal that is too small
  std::string clear;    // the whole terminal blank, cursor at the top left
  std::string showCursor;
  std::string hideCursor;
  // Whether moving the cursor keeps the look; where it may not, a move is
  // made in the plain look.
  bool movesKeepLook = true;
  // Whether drawing the terminal's last cell scrolls it (an automatic margin
  // without the delayed wrap): that cell is then left alone.
  bool lastCellScrolls = false;
};

// How the 80 x 25 screen sits on a terminal of the given size. The screen
// rows before firstRow are not shown: on a terminal of fewer than 25 rows
// the main window's top rows give way, so that both status rows stay in
// view. A terminal smaller than 80 x 24 shows the note in its top row.
struct TerminalFit {
  int firstRow = 0;  // the first screen row shown
  int topRow = 0;    // the terminal row it is shown on
  std::string note;  // empty when the terminal is large enough
};
TerminalFit FitToTerminal(int rows, int columns);

class TerminalPainter {
 public:
  explicit TerminalPainter(TerminalControls controls);

  // The terminal's size, now or after a change: the next Paint draws it
  // all, from a blank terminal.
  void Fit(int rows, int columns);
  // Nothing of what the terminal shows is known (it was used by someone
  // else meanwhile): the next Paint draws it all.
  void StartOver() { fullRedraw_ = true; }
  // Appends the bytes that show the screen as it is now; nothing when the
  // terminal shows it already.
  void Paint(const ScreenBuffer& screen, std::string& out);
  // Appends the bytes that draw again, in full, the screen last painted.
  void Repaint(std::string& out);
  // What the terminal was last sent.
  const ScreenBuffer& Shown() const { return shadow_; }

 private:
  void Blank(std::string& out);
  void DrawRow(int row, int fromColumn, int toColumn, std::string& out);
  void PlaceCursor(int row, int column, bool visible, std::string& out);

  TerminalControls controls_;
  std::array<std::string, kAttributeCount> glyphs_;  // UTF-8, by PC character
  int rows_ = kScreenRows;
  int columns_ = kScreenColumns;
  TerminalFit fit_;
  // What the terminal shows now; drawn in full when fullRedraw_ is set.
  // Rows whose stamp is the one drawn are known unchanged without comparing.
  ScreenBuffer shadow_;
  std::array<RowStamp, kScreenRows> drawnStamps_{};
  bool fullRedraw_ = true;
  const ScreenBuffer* shownBuffer_ = nullptr;
  uint64_t shownVersion_ = 0;
  int look_ = -1;                         // the attribute whose look is on; -1: unknown
  int cursorVisible_ = -1;                // unknown until first shown
  int cursorRow_ = 0, cursorColumn_ = 0;  // on the screen
  bool cursorWanted_ = true;
};

}  // namespace harrow
