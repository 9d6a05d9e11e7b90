// The read-only views of the catalog: the short list, the extended view and
// the list of who entered each board, with their shared paging.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "catalog/catalog_record.h"

namespace harrow {

struct Catalog;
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

// Counts shown entries and offers the More prompt every period entries.
class ViewPaging {
 public:
  // Call after each entry shown; false when the caller stops the list.
  bool AfterEntry(Door& door, int period);

 private:
  int shown_ = 0;
  bool continuous_ = false;
};

// Walks the entries in record order, skipping deleted ones, with CurrentRecord
// and the record buffer on each, pausing every period entries, until the last
// record or a "N" at a pause.
void ForEachShownEntry(Catalog& catalog, int period,
                       const std::function<void(const CatalogRecord&)>& show);

// The start of every view and of the selection list: the catalog opened
// into the catalog's file, then two line ends.
void OpenCatalogForView(Catalog& catalog);
// Opens the catalog and shows the view that EditMode names ("S", "E", "W").
void ShowCatalogView(Catalog& catalog);

}  // namespace harrow
