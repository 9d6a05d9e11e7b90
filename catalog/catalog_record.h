// One catalog entry as Harrow.DAT stores it: eleven blank-padded text fields
// and a little-endian 16-bit node count, 198 bytes with no header or padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/fixed_field.h"

namespace harrow {

constexpr std::size_t kRecordSize = 198;

struct CatalogRecord {
  FixedText<25> BbsName;
  FixedText<15> PhoneNumber;
  FixedText<15> SysopName;
  FixedText<5> StorageSize;
  FixedText<15> NetworkAddress;
  int16_t NodeCount = 0;
  FixedText<10> HoursOpen;
  FixedText<6> MaxBaud;
  FixedText<5> BbsType;
  FixedText<30> Location;
  FixedText<50> Comments;
  FixedText<20> EnteredBy;

  bool operator==(const CatalogRecord&) const = default;
};

// The stored bytes, field by field in the file's order.
std::string EncodeRecord(const CatalogRecord& record);
// Takes whatever bytes a record holds; a short record is read as if padded
// with blanks.
CatalogRecord DecodeRecord(std::string_view bytes);
// The same into a record the caller keeps: every field is written.
void DecodeRecordInto(std::string_view bytes, CatalogRecord& record);

// An entry is in use while its name holds more than blanks; a deleted entry
// is skipped by every view and list.
inline bool InUse(const CatalogRecord& record) {
  return record.BbsName.View().find_first_not_of(' ') != std::string_view::npos;
}
// Blanks the ten fields a caller fills in and zeroes the node count, as a
// deletion leaves the slot.
void BlankEntry(CatalogRecord& record);

}  // namespace harrow
