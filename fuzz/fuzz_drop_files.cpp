// Decodes arbitrary bytes as each drop-file layout and, when the door would
// accept the file, builds the file it writes back. The first byte picks the
// layout (PCBOARD.SYS in the older layout, the newer one on COM1 or COM2,
// DOOR.SYS, CALLINFO.BBS, DORINFO) and the minutes left handed back.
//
// Invariants: a damaged file is refused with a message, never read past its
// end; a file the door accepted is written back without a fault, and the
// door accepts what it wrote back; PCBOARD.SYS keeps its length and every
// byte past the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "doorkit/caller_info.h"
#include "doorkit/drop_files/drop_callinfo.h"
#include "doorkit/drop_files/drop_common.h"
#include "doorkit/drop_files/drop_doorsys.h"
#include "doorkit/drop_files/drop_dorinfo.h"
#include "doorkit/drop_files/drop_pcboard.h"

namespace {

using harrow::CallerInfo;
using harrow::LayoutRules;

enum Layout { kPcb14, kPcb121, kPcb122, kDoorSys, kCallInfo, kDorInfo, kLayouts };

// Minutes handed back, from none to more than a day, fractions included.
constexpr float kMinutesSteps[] = {0, 1, 59.5F, -3, 1441, 32767};
constexpr int kMinutesChoices = 6;

const char* DropTypeOf(int layout) {
  switch (layout) {
    case kPcb14:
      return "PCB14";
    case kPcb121:
      return "PCB121";
    case kPcb122:
      return "PCB122";
    case kDoorSys:
      return "DOORSYS";
    case kCallInfo:
      return "CALLINFO";
    default:
      return "DORINFO";
  }
}

void Decode(int layout, std::string_view content, CallerInfo& caller, LayoutRules& rules) {
  switch (layout) {
    case kPcb14:
      harrow::DecodePcb14(content, caller, rules);
      break;
    case kPcb121:
    case kPcb122:
      harrow::DecodePcb12(content, caller, rules);
      break;
    case kDoorSys:
      harrow::DecodeDoorSys(content, caller, rules);
      break;
    case kCallInfo:
      harrow::DecodeCallInfo(content, caller, rules);
      break;
    default:
      harrow::DecodeDorInfo(content, caller, rules);
      break;
  }
}

std::string Build(int layout, std::string_view content, CallerInfo& caller, float minutesLeft) {
  switch (layout) {
    case kPcb14:
      return harrow::BuildPcb14(content, caller);
    case kPcb121:
    case kPcb122:
      return harrow::BuildPcb12(content, caller,
                                harrow::Pcb12MinutesLeftNow(minutesLeft, caller.TimeCredit));
    case kDoorSys:
      return harrow::BuildDoorSys(content, caller, minutesLeft);
    case kCallInfo:
      return harrow::BuildCallInfo(content, caller, minutesLeft);
    default:
      return harrow::BuildDorInfo(content, caller, minutesLeft);
  }
}

CallerInfo NewCaller(int layout) {
  CallerInfo caller;
  caller.DropType = DropTypeOf(layout);
  caller.DataBits = 8;
  return caller;
}

bool IsPcboard(int layout) { return layout == kPcb14 || layout == kPcb121 || layout == kPcb122; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int layout = data[0] % kLayouts;
  const float minutesLeft = kMinutesSteps[(data[0] / kLayouts) % kMinutesChoices];
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);

  CallerInfo caller = NewCaller(layout);
  LayoutRules rules;
  try {
    Decode(layout, content, caller, rules);
  } catch (const harrow::DropFileFault& fault) {
    if (fault.what.empty()) std::abort();
    return 0;
  }

  std::string written;
  try {
    written = Build(layout, content, caller, minutesLeft);
  } catch (const harrow::DropFileFault&) {
    std::abort();  // the file was good enough to read, so it is good enough to write back
  }
  if (IsPcboard(layout) &&
      (written.size() != content.size() ||
       written.substr(harrow::kPcbRecordSize) != content.substr(harrow::kPcbRecordSize)))
    std::abort();

  CallerInfo again = NewCaller(layout);
  LayoutRules againRules;
  try {
    Decode(layout, written, again, againRules);
  } catch (const harrow::DropFileFault&) {
    std::abort();  // the board would hand the door a file it cannot read
  }
  return 0;
}
