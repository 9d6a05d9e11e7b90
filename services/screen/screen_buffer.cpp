#include "services/screen/screen_buffer.h"

#include <algorithm>

namespace harrow {

namespace {

bool InScreen(int row, int column) {
  return row >= 0 && row < kScreenRows && column >= 0 && column < kScreenColumns;
}

}  // namespace

ScreenBuffer::ScreenBuffer() { cells_.fill(Cell{}); }

// Cells outside the screen are ignored, so no window can write past the buffer.
void ScreenBuffer::Put(int row, int column, Cell cell) {
  if (!InScreen(row, column)) return;
  Cell& target = cells_[row * kScreenColumns + column];
  if (target == cell) return;
  target = cell;
  ++version_;
}

std::string ScreenBuffer::RowText(int row, int fromColumn, int count) const {
  std::string text;
  if (row < 0 || row >= kScreenRows) return text;
  const int first = std::max(fromColumn, 0);
  const int last = std::min(fromColumn + count, kScreenColumns);
  for (int column = first; column < last; ++column) {
    text.push_back(static_cast<char>(At(row, column).character));
  }
  return text;
}

std::string ScreenBuffer::Bytes() const {
  std::string bytes;
  bytes.reserve(kScreenBytes);
  for (const Cell& cell : cells_) {
    bytes.push_back(static_cast<char>(cell.character));
    bytes.push_back(static_cast<char>(cell.attribute));
  }
  return bytes;
}

// A shorter text fills the screen from the top and leaves the rest as it was.
void ScreenBuffer::LoadBytes(const std::string& bytes) {
  const size_t cells = std::min(bytes.size() / 2, cells_.size());
  for (size_t i = 0; i < cells; ++i) {
    cells_[i] = Cell{static_cast<uint8_t>(bytes[2 * i]), static_cast<uint8_t>(bytes[2 * i + 1])};
  }
  ++version_;
}

void ScreenBuffer::MoveCursor(int row, int column) {
  row = std::clamp(row, 0, kScreenRows - 1);
  column = std::clamp(column, 0, kScreenColumns - 1);
  if (row == cursor_row_ && column == cursor_column_) return;
  cursor_row_ = row;
  cursor_column_ = column;
  ++version_;
}

void ScreenBuffer::SetCursorVisible(bool visible) {
  if (visible == cursor_visible_) return;
  cursor_visible_ = visible;
  ++version_;
}

}  // namespace harrow
