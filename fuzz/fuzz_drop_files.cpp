// Decodes arbitrary bytes as each drop-file layout of the door's table and,
// when the door would accept the file and the layout is written back,
// builds the file it writes back. The first byte picks the row (every
// layout the door reads, DOOR32.SYS included) and the minutes left handed
// back.
//
// Invariants: a damaged file is refused with a message, never read past its
// end; a file the door accepted is written back without a fault, and the
// door accepts what it wrote back; a record layout keeps its length and
// every byte past the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "doorkit/caller_info.h"
#include "doorkit/drop_files/drop_common.h"
#include "doorkit/drop_files/drop_pcboard.h"
#include "doorkit/drop_files/drop_table.h"

namespace {

using harrow::CallerInfo;
using harrow::DropFileType;
using harrow::LayoutRules;

// Minutes handed back, from none to more than a day, fractions included.
constexpr float kMinutesSteps[] = {0, 1, 59.5F, -3, 1441, 32767};
constexpr std::size_t kMinutesChoices = std::size(kMinutesSteps);

CallerInfo NewCaller(const DropFileType& row) {
  CallerInfo caller;
  caller.DropType = row.type;
  caller.DataBits = 8;
  return caller;
}

// False when the file was refused, as a damaged file must be: with a message.
bool Decodes(const DropFileType& row, std::string_view content, CallerInfo& caller) {
  LayoutRules rules;
  try {
    row.decode(content, caller, rules);
  } catch (const harrow::DropFileFault& fault) {
    if (fault.what.empty()) std::abort();
    return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const DropFileType> rows = harrow::DropFileTypes();
  const DropFileType& row = rows[data[0] % rows.size()];
  const float minutesLeft = kMinutesSteps[(data[0] / rows.size()) % kMinutesChoices];
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);

  CallerInfo caller = NewCaller(row);
  if (!Decodes(row, content, caller) || row.build == nullptr) return 0;

  std::string written;
  try {
    written = row.build(content, caller, minutesLeft);
  } catch (const harrow::DropFileFault&) {
    std::abort();  // the file was good enough to read, so it is good enough to write back
  }
  if (row.lines == 0 &&
      (written.size() != content.size() ||
       written.substr(harrow::kPcbRecordSize) != content.substr(harrow::kPcbRecordSize)))
    std::abort();

  CallerInfo again = NewCaller(row);
  if (!Decodes(row, written, again))
    std::abort();  // the board would hand the door a file it cannot read
  return 0;
}
