// Harrow.DAT in the door's current directory: opened shared for each
// operation, read and written record by record, closed before the menu.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalog/catalog_record.h"
#include "doorkit/open_file.h"
#include "support/unique_fd.h"

namespace harrow {

struct Door;

constexpr std::string_view kCatalogFileName = "Harrow.DAT";

struct CatalogFile {
  int number = 0;  // the kit's file number; 0 while closed
  // File length / 198 as found at the opening; a trailing partial record
  // makes it fractional, and only whole records count as entries.
  float RecordCount = 0;

  bool IsOpen() const { return number != 0; }
  // The last whole record number (records run from 1 to it).
  int32_t LastRecord() const;
};

// Opens (creating when missing) and counts the records.
CatalogFile OpenCatalog(Door& door);
CatalogRecord ReadEntry(Door& door, const CatalogFile& file, int32_t recordNumber);
// The same into a record the caller keeps, as a list reads every entry.
inline void ReadEntryInto(Door& door, const CatalogFile& file, int32_t recordNumber,
                          CatalogRecord& record) {
  DecodeRecordInto(ReadRecordBytes(door, file.number, recordNumber), record);
}
void WriteEntry(Door& door, const CatalogFile& file, int32_t recordNumber,
                const CatalogRecord& record);
// Adds the entry after the last record under the file's lock, so that two
// nodes adding at once get two records; returns the record number written.
int32_t AppendEntry(Door& door, const CatalogFile& file, const CatalogRecord& record);
void CloseCatalog(Door& door, CatalogFile& file);

// The turn at making the text lists: one node at a time, so that the lists
// written last were made from a reading of the catalog that began after
// every earlier list maker's. It is a lock on Harrow.DAT beyond the bytes
// records take up, so adds go on meanwhile. Released when it goes, with
// its descriptor.
class ListTurn {
 public:
  // Waits until no other node makes lists. False when a hang-up or a
  // termination request came first; a file failure throws RuntimeFault.
  bool Take();

 private:
  UniqueFd file_;
};

// The warning due when Harrow.DAT lies on a file system whose locks may not
// reach other machines (see LocalLockWarning); empty when none is.
std::string CatalogLockWarning();

}  // namespace harrow
