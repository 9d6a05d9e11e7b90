#include "services/screen/terminal_painter.h"

#include <algorithm>
#include <utility>

#include "support/cp437.h"

namespace harrow {

namespace {

// The smallest terminal that shows the whole main window but its top row.
constexpr int kLeastRows = 24;
constexpr int kLeastColumns = 80;

constexpr int kCharacterCount = 256;

}  // namespace

TerminalFit FitToTerminal(int rows, int columns) {
  TerminalFit fit;
  if (rows < kLeastRows || columns < kLeastColumns) {
    fit.topRow = 1;
    fit.note = "This terminal (" + std::to_string(columns) + " x " + std::to_string(rows) +
               ") is smaller than " + std::to_string(kLeastColumns) + " x " +
               std::to_string(kLeastRows) + ": part of the door's screen is not shown.";
  }
  fit.firstRow = std::max(kScreenRows - std::max(rows - fit.topRow, 0), 0);
  return fit;
}

TerminalPainter::TerminalPainter(TerminalControls controls) : controls_(std::move(controls)) {
  for (int character = 0; character < kCharacterCount; ++character) {
    AppendUtf8(glyphs_[character], Cp437ToUnicode(static_cast<uint8_t>(character)));
  }
  Fit(rows_, columns_);
}

void TerminalPainter::Fit(int rows, int columns) {
  rows_ = rows;
  columns_ = columns;
  fit_ = FitToTerminal(rows, columns);
  fullRedraw_ = true;
}

void TerminalPainter::Paint(const ScreenBuffer& screen, std::string& out) {
  if (!fullRedraw_ && &screen == shownBuffer_ && screen.Version() == shownVersion_) return;
  if (fullRedraw_) Blank(out);
  for (int row = 0; row < kScreenRows; ++row) {
    const RowStamp stamp = screen.StampOf(row);
    if (!fullRedraw_ && stamp == drawnStamps_[row]) continue;
    drawnStamps_[row] = stamp;
    int first = kScreenColumns;
    int last = -1;
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      if (!fullRedraw_ && cell == shadow_.At(row, column)) continue;
      shadow_.Put(row, column, cell);
      first = std::min(first, column);
      last = column;
    }
    if (last >= 0) DrawRow(row, first, last, out);
  }
  PlaceCursor(screen.CursorRow(), screen.CursorColumn(), screen.CursorVisible(), out);
  fullRedraw_ = false;
  shownBuffer_ = &screen;
  shownVersion_ = screen.Version();
}

void TerminalPainter::Repaint(std::string& out) {
  Blank(out);
  for (int row = 0; row < kScreenRows; ++row) DrawRow(row, 0, kScreenColumns - 1, out);
  PlaceCursor(cursorRow_, cursorColumn_, cursorWanted_, out);
}

// The terminal cleared in the plain look, with the note of a terminal that
// is too small; the terminal's cursor is then in an unknown state.
void TerminalPainter::Blank(std::string& out) {
  out += controls_.plain;
  out += controls_.clear;
  look_ = -1;
  cursorVisible_ = -1;
  if (fit_.note.empty()) return;
  controls_.moveTo(out, 0, 0);
  out += controls_.reverse;
  out.append(fit_.note, 0, static_cast<size_t>(std::max(columns_, 0)));
  out += controls_.plain;
}

// One row's cells from one column to another, taken from the shadow; a
// screen row that gave way is not drawn.
void TerminalPainter::DrawRow(int row, int fromColumn, int toColumn, std::string& out) {
  if (row < fit_.firstRow) return;
  const int terminalRow = row - fit_.firstRow + fit_.topRow;
  int lastColumn = std::min(toColumn, columns_ - 1);
  if (controls_.lastCellScrolls && terminalRow == rows_ - 1 && lastColumn == columns_ - 1)
    --lastColumn;
  if (lastColumn < fromColumn) return;
  if (!controls_.movesKeepLook && look_ != -1) {
    out += controls_.plain;
    look_ = -1;
  }
  controls_.moveTo(out, terminalRow, fromColumn);
  for (int column = fromColumn; column <= lastColumn; ++column) {
    const Cell& cell = shadow_.At(row, column);
    if (cell.attribute != look_) {
      out += controls_.looks[cell.attribute];
      look_ = cell.attribute;
    }
    out += glyphs_[cell.character];
  }
}

// A cursor on a row that gave way stands in the top row shown; one beyond
// a small terminal's edge stands at the edge.
void TerminalPainter::PlaceCursor(int row, int column, bool visible, std::string& out) {
  cursorRow_ = row;
  cursorColumn_ = column;
  cursorWanted_ = visible;
  if (!controls_.movesKeepLook && look_ != -1) {
    out += controls_.plain;
    look_ = -1;
  }
  const int terminalRow = std::max(row - fit_.firstRow, 0) + fit_.topRow;
  controls_.moveTo(out, std::clamp(terminalRow, 0, std::max(rows_ - 1, 0)),
                   std::clamp(column, 0, std::max(columns_ - 1, 0)));
  if (static_cast<int>(visible) == cursorVisible_) return;
  out += visible ? controls_.showCursor : controls_.hideCursor;
  cursorVisible_ = visible;
}

}  // namespace harrow
