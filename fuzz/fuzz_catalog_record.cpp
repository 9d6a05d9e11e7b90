// Decodes arbitrary bytes as Harrow.DAT records: whole 198-byte records one
// after the other, and the short record a truncated file ends with.
//
// Invariants: a whole record encodes back to the same bytes; a short record
// reads as if padded with blanks; every record encodes to 198 bytes; a
// blanked entry is no longer in use and keeps who entered it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalog/catalog_record.h"

namespace {

using harrow::CatalogRecord;
using harrow::kRecordSize;

void CheckRecord(std::string_view bytes) {
  const CatalogRecord record = harrow::DecodeRecord(bytes);
  const std::string encoded = harrow::EncodeRecord(record);
  if (encoded.size() != kRecordSize) std::abort();
  if (bytes.size() == kRecordSize && encoded != bytes) std::abort();
  if (bytes.size() < kRecordSize) {
    // The node count's bytes pad with blanks as the text fields do.
    std::string padded(bytes);
    padded.resize(kRecordSize, ' ');
    if (encoded != padded) std::abort();
  }
  if (!(harrow::DecodeRecord(encoded) == record)) std::abort();

  CatalogRecord blanked = record;
  harrow::BlankEntry(blanked);
  if (harrow::InUse(blanked) || blanked.NodeCount != 0 || !(blanked.EnteredBy == record.EnteredBy))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  while (file.size() >= kRecordSize) {
    CheckRecord(file.substr(0, kRecordSize));
    file.remove_prefix(kRecordSize);
  }
  CheckRecord(file);
  return 0;
}
