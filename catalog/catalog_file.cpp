#include "catalog/catalog_file.h"

#include <cmath>

#include "doorkit/open_file.h"

namespace harrow {

namespace {

constexpr std::string_view kRandomAccess = "R";
constexpr float kShared = 1;

}  // namespace

int32_t CatalogFile::LastRecord() const { return static_cast<int32_t>(std::floor(RecordCount)); }

CatalogFile OpenCatalog(Door& door) {
  CatalogFile file;
  file.number = OpenFile(door, kCatalogFileName, kRandomAccess, kShared, kRecordSize);
  file.RecordCount = static_cast<float>(FileLength(door, file.number) / double{kRecordSize});
  return file;
}

CatalogRecord ReadEntry(Door& door, const CatalogFile& file, int32_t recordNumber) {
  return DecodeRecord(ReadRecord(door, file.number, recordNumber));
}

void WriteEntry(Door& door, const CatalogFile& file, int32_t recordNumber,
                const CatalogRecord& record) {
  WriteRecord(door, file.number, recordNumber, EncodeRecord(record));
}

int32_t AppendEntry(Door& door, const CatalogFile& file, const CatalogRecord& record) {
  return AppendRecord(door, file.number, EncodeRecord(record));
}

void CloseCatalog(Door& door, CatalogFile& file) {
  if (file.IsOpen()) CloseFile(door, file.number);
  file.number = 0;
}

}  // namespace harrow
