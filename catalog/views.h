// The read-only views of the catalog: the short list, the extended view and
// the list of who entered each board, with their shared paging.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_record.h"
#include "catalog/catalog_state.h"

namespace harrow {

struct Door;

constexpr int kViewRuleWidth = 79;
constexpr std::size_t kShortListLineLength = 79;
constexpr std::size_t kWhoListLineLength = 78;
constexpr int kLinePausePeriod = 15;
constexpr int kBlockPausePeriod = 3;

extern const std::string_view kShortListHeader;
extern const std::string_view kWhoListHeader;

// One board per line, whole fields joined so that the columns line up under
// the header; the text lists use the same line.
std::string ShortListLine(const CatalogRecord& record);
// The same line written at out, which has room for kShortListLineLength
// characters; returns its end.
char* PutShortListLine(char* out, const CatalogRecord& record);
std::string WhoListLine(const CatalogRecord& record);
// The same written at out, with room for kWhoListLineLength characters.
char* PutWhoListLine(char* out, const CatalogRecord& record);

// Counts shown entries and offers the More prompt every period entries, the
// first after period - 1. It counts down to the next pause, so that an entry
// shown costs one decrement rather than a division.
class ViewPaging {
 public:
  explicit ViewPaging(int period) : period_(period), untilPause_(period - 1) {}
  // Call after each entry shown; false when the caller stops the list.
  bool AfterEntry(Door& door) {
    if (continuous_ || --untilPause_ > 0) [[likely]]
      return true;
    untilPause_ = period_;
    return Pause(door);
  }

 private:
  bool Pause(Door& door);

  int period_;
  int untilPause_;
  bool continuous_ = false;
};

// Walks the entries in record order, skipping deleted ones, with CurrentRecord
// and the record buffer on each, pausing every period entries, until the last
// record or a "N" at a pause. Each record is read straight into the record
// buffer, and show is called directly: a list of the whole catalog does this
// for every record.
template <typename Show>
void ForEachShownEntry(Catalog& c, int period, const Show& show) {
  ViewPaging paging(period);
  const int32_t last = c.file.LastRecord();
  for (int32_t n = 1; n <= last; ++n) {
    c.CurrentRecord = n;
    ReadEntryInto(c.door, c.file, n, c.record);
    if (!InUse(c.record)) continue;
    show(c.record);
    if (!paging.AfterEntry(c.door)) break;
  }
}

// The start of every view and of the selection list: the catalog opened
// into the catalog's file, then two line ends.
void OpenCatalogForView(Catalog& catalog);
// Opens the catalog and shows the view that EditMode names ("S", "E", "W").
void ShowCatalogView(Catalog& catalog);

}  // namespace harrow
