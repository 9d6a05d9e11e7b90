#include "doorkit/drop_files/drop_table.h"

#include "doorkit/drop_files/drop_door32.h"
#include "doorkit/drop_files/drop_files.h"
#include "doorkit/local_logon.h"
#include "support/number_text.h"

namespace harrow {

namespace {

// A local call has no drop file: the log-on at the keyboard stands in for
// the reader, and nothing is written back.
void ReadLocal(Door& door, const std::string&, const std::string&) { LocalLogon(door); }

constexpr DropFileType kTypes[] = {
    {"LOCAL", "LOCAL", NameMatch::kNone, "", ReadLocal, nullptr},
    {"PCB14", "", NameMatch::kEnding, "PCBOARD.SYS", ReadPcb14, WritePcb14},
    {"PCB121", "PCB121", NameMatch::kNone, "", ReadPcb12, WritePcb12},
    {"PCB122", "PCB122", NameMatch::kNone, "", ReadPcb12, WritePcb12},
    {"DOORSYS", "DOORSYS", NameMatch::kEnding, "DOOR.SYS", ReadDoorSys, WriteDoorSys},
    {"RBBS", "RBBS", NameMatch::kContaining, "DORINFO", ReadDorInfo, WriteDorInfo},
    {"WILDCAT", "WILDCAT", NameMatch::kEnding, "CALLINFO.BBS", ReadCallInfo, WriteCallInfo},
    {"DOOR32", "DOOR32", NameMatch::kEnding, "DOOR32.SYS", ReadDoor32, nullptr},
};

// Boards write the drop file's path with either separator.
constexpr std::string_view kPathSeparators = "/\\";

// The last component of a path: a type follows from the file's own name,
// never from the directories it lies in (a folder named DORINFO).
std::string_view FileNameOf(std::string_view path) {
  const std::size_t separator = path.find_last_of(kPathSeparators);
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool NameMatches(const DropFileType& row, std::string_view fileName) {
  switch (row.nameMatch) {
    case NameMatch::kNone:
      return false;
    case NameMatch::kEnding:
      return fileName.ends_with(row.nameText);
    case NameMatch::kContaining:
      return fileName.find(row.nameText) != std::string_view::npos;
  }
  return false;
}

}  // namespace

std::span<const DropFileType> DropFileTypes() { return kTypes; }

const DropFileType* FindDropType(std::string_view type) {
  for (const DropFileType& row : kTypes) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// Boards write their drop files' names in either case (door.sys,
// DORINFOq.DEF), and the file is found whatever its case.
std::string DropTypeFromPath(std::string_view dropFilePath) {
  const std::string fileName = UpperCase(FileNameOf(dropFilePath));
  std::string_view found = kDefaultDropType;
  for (const DropFileType& row : kTypes) {
    if (!NameMatches(row, fileName)) continue;
    if (row.nameMatch == NameMatch::kContaining) return std::string(row.type);
    found = row.type;
  }
  return std::string(found);
}

}  // namespace harrow
