#include "services/screen/screen_buffer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace harrow {

namespace {

bool InScreen(int row, int column) {
  return row >= 0 && row < kScreenRows && column >= 0 && column < kScreenColumns;
}

bool RowInScreen(int row) { return row >= 0 && row < kScreenRows; }

// Every buffer object gets its own number, so that stamps of two buffers
// never match.
uint64_t NewIdentity() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

ScreenBuffer::ScreenBuffer() : identity_(NewIdentity()) {
  cells_.fill(Cell{});
  for (int row = 0; row < kScreenRows; ++row) rows_[row] = static_cast<uint8_t>(row);
}

ScreenBuffer::ScreenBuffer(const ScreenBuffer& other)
    : cells_(other.cells_),
      rows_(other.rows_),
      cell_versions_(other.cell_versions_),
      identity_(NewIdentity()),
      cursor_row_(other.cursor_row_),
      cursor_column_(other.cursor_column_),
      cursor_visible_(other.cursor_visible_),
      version_(other.version_) {}

ScreenBuffer& ScreenBuffer::operator=(const ScreenBuffer& other) {
  if (this == &other) return *this;
  cells_ = other.cells_;
  rows_ = other.rows_;
  cursor_row_ = other.cursor_row_;
  cursor_column_ = other.cursor_column_;
  cursor_visible_ = other.cursor_visible_;
  AllRowsChanged();
  return *this;
}

// Cells outside the screen are ignored, so no window can write past the buffer.
void ScreenBuffer::Put(int row, int column, Cell cell) {
  if (!InScreen(row, column)) return;
  Cell& target = RowStart(row)[column];
  if (target == cell) return;
  target = cell;
  RowChanged(row);
}

void ScreenBuffer::PutText(int row, int column, std::string_view characters, uint8_t attribute) {
  if (!RowInScreen(row) || column < 0 || column >= kScreenColumns) return;
  const auto count =
      std::min<size_t>(characters.size(), static_cast<size_t>(kScreenColumns - column));
  if (count == 0) return;
  // The cells are made for a whole row, a loop of fixed length that the
  // compiler does many cells at a time, and as many as there are characters
  // are put.
  std::array<uint8_t, kScreenColumns> bytes{};
  std::memcpy(bytes.data(), characters.data(), count);
  std::array<Cell, kScreenColumns> cells;
  for (size_t i = 0; i < kScreenColumns; ++i) cells[i] = Cell{bytes[i], attribute};
  SetCells(row, column, cells.data(), count);
}

void ScreenBuffer::Fill(int row, int fromColumn, int toColumn, Cell cell) {
  if (!RowInScreen(row)) return;
  fromColumn = std::max(fromColumn, 0);
  toColumn = std::min(toColumn, kScreenColumns - 1);
  if (fromColumn > toColumn) return;
  Cell* first = RowStart(row) + fromColumn;
  Cell* last = RowStart(row) + toColumn + 1;
  if (std::all_of(first, last, [cell](const Cell& c) { return c == cell; })) return;
  // Filled as 16-bit words, which the compiler does many at a time.
  std::array<uint16_t, kScreenColumns> words;
  const auto count = static_cast<size_t>(last - first);
  words.fill(std::bit_cast<uint16_t>(cell));
  std::memcpy(static_cast<void*>(first), words.data(), count * sizeof(Cell));
  RowChanged(row);
}

// The row's stamp changes only when a cell does.
void ScreenBuffer::SetCells(int row, int column, const Cell* cells, size_t count) {
  Cell* target = RowStart(row) + column;
  const size_t bytes = count * sizeof(Cell);
  if (std::memcmp(target, cells, bytes) == 0) return;
  std::memcpy(target, cells, bytes);
  RowChanged(row);
}

// Over the full width the rows' places turn round instead of their cells
// moving: the top row's memory becomes the bottom row, which is then blanked
// and restamped, and the others keep their cells and their stamps. Rows
// moved by part of their width get a new stamp each: equal rows seldom
// follow each other, and a needless new stamp only costs a second look.
void ScreenBuffer::ScrollUp(int top, int bottom, int left, int right, Cell blank) {
  const bool bottomShown = bottom < kScreenRows;
  top = std::max(top, 0);
  bottom = std::min(bottom, kScreenRows - 1);
  left = std::max(left, 0);
  right = std::min(right, kScreenColumns - 1);
  if (left > right) return;
  if (top <= bottom && left == 0 && right == kScreenColumns - 1) {
    std::rotate(rows_.begin() + top, rows_.begin() + top + 1, rows_.begin() + bottom + 1);
    ++version_;
  } else {
    const size_t rowBytes = static_cast<size_t>(right - left + 1) * sizeof(Cell);
    for (int row = top; row < bottom; ++row) {
      std::memcpy(static_cast<void*>(RowStart(row) + left), RowStart(row + 1) + left, rowBytes);
      RowChanged(row);
    }
  }
  // A rectangle reaching below the screen scrolls the rows that are on it
  // and has no bottom row here to blank; one whose bottom is above its top
  // only blanks that row.
  if (!bottomShown) return;
  Fill(bottom, left, right, blank);
  RowChanged(bottom);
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
  for (int row = 0; row < kScreenRows; ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = At(row, column);
      bytes.push_back(static_cast<char>(cell.character));
      bytes.push_back(static_cast<char>(cell.attribute));
    }
  }
  return bytes;
}

// A shorter text fills the screen from the top and leaves the rest as it was.
void ScreenBuffer::LoadBytes(const std::string& bytes) {
  const size_t cells = std::min(bytes.size() / 2, cells_.size());
  for (size_t i = 0; i < cells; ++i) {
    const int row = static_cast<int>(i / kScreenColumns);
    const int column = static_cast<int>(i % kScreenColumns);
    RowStart(row)[column] =
        Cell{static_cast<uint8_t>(bytes[2 * i]), static_cast<uint8_t>(bytes[2 * i + 1])};
  }
  AllRowsChanged();
}

void ScreenBuffer::AllRowsChanged() {
  for (uint64_t& stamp : cell_versions_) stamp = ++version_;
}

bool ScreenBuffer::operator==(const ScreenBuffer& other) const {
  for (int row = 0; row < kScreenRows; ++row) {
    if (!std::equal(RowStart(row), RowStart(row) + kScreenColumns, other.RowStart(row)))
      return false;
  }
  return true;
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
