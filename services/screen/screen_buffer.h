// The local PC screen: 80 x 25 cells of (code page 437 character, attribute),
// the memory the windows write into and the renderer shows.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace harrow {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kScreenBytes = kScreenRows * kScreenColumns * 2;  // 4000

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

class ScreenBuffer {
 public:
  ScreenBuffer();

  // Rows and columns are 0-based here.
  const Cell& At(int row, int column) const { return cells_[row * kScreenColumns + column]; }
  void Put(int row, int column, Cell cell);

  // The characters of one row from a column on, for tests and messages.
  std::string RowText(int row, int fromColumn = 0, int count = kScreenColumns) const;

  // The 4000 bytes in PC order (character, attribute, ...), and back.
  std::string Bytes() const;
  void LoadBytes(const std::string& bytes);

  // Hardware cursor, 0-based, and whether it is shown.
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }
  void MoveCursor(int row, int column);
  bool CursorVisible() const { return cursor_visible_; }
  void SetCursorVisible(bool visible);

  // Grows with every change, so a renderer can tell whether to look again.
  uint64_t Version() const { return version_; }

  bool operator==(const ScreenBuffer& other) const { return cells_ == other.cells_; }

 private:
  std::array<Cell, kScreenRows * kScreenColumns> cells_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  bool cursor_visible_ = true;
  uint64_t version_ = 0;
};

}  // namespace harrow
