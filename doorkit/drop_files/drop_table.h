// The drop-file types in one table: how start-up recognises each one (the
// end of the drop file's name, a command-line switch), the layout's line
// count, its decoder that fills the caller record and its builder of the
// file that hands the board its changed values. One read and one write-back
// (drop_common) serve every row, so a new type is one row. A local call
// (the LOCAL switch) is a way of calling, not a layout, and has none.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "doorkit/drop_files/drop_files.h"

namespace harrow {

// How a type's name text is looked for in the drop file's name (the last
// component of its path; the directories play no part).
enum class NameMatch {
  kNone,        // the type never follows from the name
  kEnding,      // the file name ends with the text
  kContaining,  // the text stands anywhere in the file name; wins over an ending
};

struct DropFileType {
  std::string_view type;        // the value of CallerInfo::DropType
  std::string_view switchWord;  // the command-line switch; empty when none
  NameMatch nameMatch;
  std::string_view nameText;
  int lines;  // the lines of a text layout; 0 for a record of fixed size
  DropDecoder decode;
  DropBuilder build;  // nullptr: the board's file is left as it wrote it
};

// The type of a drop file whose name matches none of the rows.
inline constexpr std::string_view kDefaultDropType = "PCB14";

// Every type, in the order their switches are looked for on the command
// line (of several switches given, the last row found wins).
std::span<const DropFileType> DropFileTypes();

// The row of a DropType value; nullptr for a value no row has.
const DropFileType* FindDropType(std::string_view type);

// The type that the drop file's name gives (kDefaultDropType when none of
// the rows matches); letter case is ignored, and a slash or a backslash
// ends a directory.
std::string DropTypeFromPath(std::string_view dropFilePath);

}  // namespace harrow
