// The local PC screen: 80 x 25 cells of (code page 437 character, attribute),
// the memory the windows write into and the renderer shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace harrow {

constexpr int kScreenRows = 25;
constexpr int kScreenColumns = 80;
constexpr int kScreenBytes = kScreenRows * kScreenColumns * 2;  // 4000

// A PC text attribute: foreground colour in bits 0 to 2 with bit 3 for
// bright, background colour in bits 4 to 6, blink in bit 7.
constexpr uint8_t kForegroundBits = 0x07;
constexpr uint8_t kBrightBit = 0x08;
constexpr uint8_t kBackgroundBits = 0x70;
constexpr uint8_t kBlinkBit = 0x80;
constexpr int kBackgroundShift = 4;
constexpr uint8_t kPlainAttribute = 0x07;  // grey on black

struct Cell {
  uint8_t character = ' ';
  uint8_t attribute = kPlainAttribute;
  bool operator==(const Cell&) const = default;
};
static_assert(sizeof(Cell) == 2, "a cell is the two bytes of PC text memory");

// Names one state of one row of one buffer: equal stamps mean the same
// buffer object with that row unchanged in between.
struct RowStamp {
  uint64_t buffer = 0;
  uint64_t version = 0;
  bool operator==(const RowStamp&) const = default;
};

class ScreenBuffer {
 public:
  ScreenBuffer();
  // A copy is a buffer of its own: its rows never share a stamp with the
  // original's. Assigning keeps the buffer's identity and gives every row a
  // new stamp.
  ScreenBuffer(const ScreenBuffer& other);
  ScreenBuffer& operator=(const ScreenBuffer& other);

  // Rows and columns are 0-based here.
  const Cell& At(int row, int column) const { return RowStart(row)[column]; }
  void Put(int row, int column, Cell cell);
  // Puts the characters from a column on, all in one attribute; the part
  // beyond the row's end is ignored.
  void PutText(int row, int column, std::string_view characters, uint8_t attribute);
  // Sets the cells of a row from one column to another (inclusive) to cell.
  void Fill(int row, int fromColumn, int toColumn, Cell cell);
  // Moves the rectangle's rows below the top one up by one row and fills
  // its bottom row with blank.
  void ScrollUp(int top, int bottom, int left, int right, Cell blank);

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
  // Changes with every change to the row's cells, so that a row can be known
  // unchanged without comparing it. A stamp belongs to the cells, not to
  // the screen row: a row scrolled up takes its stamp along, and the row it
  // lands on thereby gets a stamp it never had.
  RowStamp StampOf(int row) const { return RowStamp{identity_, cell_versions_[rows_[row]]}; }

  bool operator==(const ScreenBuffer& other) const;

 private:
  // Rows are kept in any order in the cell memory; rows_ says where each
  // screen row is, so that scrolling the full width moves no cells and
  // restamps none but the row it blanks.
  Cell* RowStart(int row) { return cells_.data() + rows_[row] * kScreenColumns; }
  const Cell* RowStart(int row) const { return cells_.data() + rows_[row] * kScreenColumns; }
  void SetCells(int row, int column, const Cell* cells, size_t count);
  void RowChanged(int row) { cell_versions_[rows_[row]] = ++version_; }
  // Every row gets a stamp of its own that no row had before.
  void AllRowsChanged();

  std::array<Cell, kScreenRows * kScreenColumns> cells_;
  std::array<uint8_t, kScreenRows> rows_;
  std::array<uint64_t, kScreenRows> cell_versions_{};  // by place in cells_
  uint64_t identity_;
  int cursor_row_ = 0;
  int cursor_column_ = 0;
  bool cursor_visible_ = true;
  uint64_t version_ = 0;
};

}  // namespace harrow
