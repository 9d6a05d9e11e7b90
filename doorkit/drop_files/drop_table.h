// The drop-file types in one table: how start-up recognises each one (the
// end of the drop file's name, a command-line switch), the reader that
// fills the caller record and the write-back that hands the board its
// changed values. A new type is one row.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace harrow {

struct Door;

using DropReader = void (*)(Door& door, const std::string& irqText, const std::string& addrText);
using DropWriter = void (*)(Door& door);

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
  DropReader read;
  DropWriter write;  // nullptr: the board's file is left as it wrote it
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
