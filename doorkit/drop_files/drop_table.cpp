#include "doorkit/drop_files/drop_table.h"

#include "doorkit/caller_info.h"
#include "doorkit/drop_files/drop_callinfo.h"
#include "doorkit/drop_files/drop_door32.h"
#include "doorkit/drop_files/drop_doorsys.h"
#include "doorkit/drop_files/drop_dorinfo.h"
#include "doorkit/drop_files/drop_pcboard.h"
#include "support/number_text.h"

namespace harrow {

namespace {

// The record layouts hand back nothing or their own form of the minutes;
// CALLINFO.BBS's builder takes the record as it stands.
std::string BuildPcb14Back(std::string_view content, CallerInfo& caller, float) {
  return BuildPcb14(content, caller);
}
std::string BuildPcb12Back(std::string_view content, CallerInfo& caller, float minutesLeft) {
  return BuildPcb12(content, caller, Pcb12MinutesLeftNow(minutesLeft, caller.TimeCredit));
}
std::string BuildCallInfoBack(std::string_view content, CallerInfo& caller, float minutesLeft) {
  return BuildCallInfo(content, caller, minutesLeft);
}

constexpr DropFileType kTypes[] = {
    {"PCB14", "", NameMatch::kEnding, "PCBOARD.SYS", 0, DecodePcb14, BuildPcb14Back},
    {"PCB121", "PCB121", NameMatch::kNone, "", 0, DecodePcb12, BuildPcb12Back},
    {"PCB122", "PCB122", NameMatch::kNone, "", 0, DecodePcb12, BuildPcb12Back},
    {"DOORSYS", "DOORSYS", NameMatch::kEnding, "DOOR.SYS", kDoorSysLines, DecodeDoorSys,
     BuildDoorSys},
    {"RBBS", "RBBS", NameMatch::kContaining, "DORINFO", kDorInfoLines, DecodeDorInfo, BuildDorInfo},
    {"WILDCAT", "WILDCAT", NameMatch::kEnding, "CALLINFO.BBS", kCallInfoLines, DecodeCallInfo,
     BuildCallInfoBack},
    {"DOOR32", "DOOR32", NameMatch::kEnding, "DOOR32.SYS", kDoor32Lines, DecodeDoor32, nullptr},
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
