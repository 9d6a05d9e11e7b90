// The catalog for a board's web site: every entry in use as JSON, or as one
// self-contained HTML page that shows it as the ANSI list does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_record.h"

namespace harrow {

struct NumberedEntry {
  int32_t record = 0;  // 1-based, as the views number the entries
  CatalogRecord entry;
};

// Every whole record in use, in the file's order, from the bytes of
// Harrow.DAT; a record cut short at the end is no entry yet.
std::vector<NumberedEntry> EntriesInUse(std::string_view catalogBytes);

// An array with one object per entry: its record number under "record" and
// every field under its name, the texts trimmed and in UTF-8.
std::string CatalogJson(const std::vector<NumberedEntry>& entries);

// What the page shows besides the entries, as the ANSI list shows it.
struct ListPage {
  std::string boardName;  // the host board, whose entry is picked out
  std::string headerA, headerB;
  std::string version;
};

// One page with no script and nothing fetched from elsewhere: the ANSI
// list's lines in its colours, the PC characters as Unicode, every text
// escaped for HTML.
std::string CatalogHtml(const ListPage& page, const std::vector<NumberedEntry>& entries);

}  // namespace harrow
