#include "catalog/catalog_record.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace harrow {

namespace {

constexpr std::size_t kNodeCountWidth = 2;

template <typename Field>
constexpr std::size_t WidthOf = Field::kWidth;

// The stored layout leaves no room for padding: the fields fill the record.
static_assert(kRecordSize == 198);
// The widths add up as 25+15+15+5+15+2+10+6+5+30+50+20 = 198. This catches a changed width but not
// two fields swapped in just one direction.
static_assert(
    WidthOf<decltype(CatalogRecord::BbsName)> + WidthOf<decltype(CatalogRecord::PhoneNumber)> +
        WidthOf<decltype(CatalogRecord::SysopName)> +
        WidthOf<decltype(CatalogRecord::StorageSize)> +
        WidthOf<decltype(CatalogRecord::NetworkAddress)> + kNodeCountWidth +
        WidthOf<decltype(CatalogRecord::HoursOpen)> + WidthOf<decltype(CatalogRecord::MaxBaud)> +
        WidthOf<decltype(CatalogRecord::BbsType)> + WidthOf<decltype(CatalogRecord::Location)> +
        WidthOf<decltype(CatalogRecord::Comments)> + WidthOf<decltype(CatalogRecord::EnteredBy)> ==
    kRecordSize);

// In memory the record's text fields lie in the stored order, those before
// the node count and those after it each without a gap (the count's
// alignment puts one byte before it). A whole record is then two copies of
// a fixed size and the count, where a copy per field would be twelve: a
// list of the whole catalog decodes every record.
constexpr std::size_t kLeadingText = 75;  // BbsName to NetworkAddress
constexpr std::size_t kTrailingTextStoredAt = kLeadingText + kNodeCountWidth;
constexpr std::size_t kTrailingText = kRecordSize - kTrailingTextStoredAt;  // HoursOpen on
constexpr std::size_t kTrailingTextAt = offsetof(CatalogRecord, HoursOpen);

// Each field starts where the one before it ends (the widths above), in
// both runs, and the field types add no bytes of their own.
static_assert(std::is_standard_layout_v<CatalogRecord> &&
              std::is_trivially_copyable_v<CatalogRecord>);
static_assert(offsetof(CatalogRecord, BbsName) == 0 && offsetof(CatalogRecord, PhoneNumber) == 25 &&
              offsetof(CatalogRecord, SysopName) == 40 &&
              offsetof(CatalogRecord, StorageSize) == 55 &&
              offsetof(CatalogRecord, NetworkAddress) == 60 &&
              sizeof(CatalogRecord::NetworkAddress) == 15 &&
              offsetof(CatalogRecord, NodeCount) >= kLeadingText);
static_assert(offsetof(CatalogRecord, MaxBaud) == kTrailingTextAt + 10 &&
              offsetof(CatalogRecord, BbsType) == kTrailingTextAt + 16 &&
              offsetof(CatalogRecord, Location) == kTrailingTextAt + 21 &&
              offsetof(CatalogRecord, Comments) == kTrailingTextAt + 51 &&
              offsetof(CatalogRecord, EnteredBy) == kTrailingTextAt + 101 &&
              sizeof(CatalogRecord::EnteredBy) == 20 && 101 + 20 == kTrailingText);

int16_t NodeCountAt(const char* bytes) {
  const auto low = static_cast<uint8_t>(bytes[0]);
  const auto high = static_cast<uint8_t>(bytes[1]);
  return static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
}

void DecodeWholeRecord(const char* bytes, CatalogRecord& r) {
  char* const fields = reinterpret_cast<char*>(&r);
  std::memcpy(fields, bytes, kLeadingText);
  r.NodeCount = NodeCountAt(bytes + kLeadingText);
  std::memcpy(fields + kTrailingTextAt, bytes + kTrailingTextStoredAt, kTrailingText);
}

// A short record (the end of a truncated file) is padded with blanks, its
// node count's bytes as well, and then read as a whole one. Apart, so that
// the usual whole record needs no room for the padding.
[[gnu::noinline]] void DecodeShortRecord(std::string_view bytes, CatalogRecord& record) {
  std::array<char, kRecordSize> padded;
  padded.fill(' ');
  std::copy(bytes.begin(), bytes.end(), padded.begin());
  DecodeWholeRecord(padded.data(), record);
}

template <std::size_t Width>
void Put(std::string& out, const FixedText<Width>& field) {
  out.append(field.View());
}

void Put(std::string& out, int16_t value) {
  // Going through unsigned keeps the shift free of sign bits: -2 is stored as FE FF and Take reads
  // it back as -2.
  const auto bits = static_cast<uint16_t>(value);
  out.push_back(static_cast<char>(bits & 0xFF));
  out.push_back(static_cast<char>(bits >> 8));
}

}  // namespace

std::string EncodeRecord(const CatalogRecord& r) {
  std::string out;
  out.reserve(kRecordSize);
  Put(out, r.BbsName);
  Put(out, r.PhoneNumber);
  Put(out, r.SysopName);
  Put(out, r.StorageSize);
  Put(out, r.NetworkAddress);
  Put(out, r.NodeCount);
  Put(out, r.HoursOpen);
  Put(out, r.MaxBaud);
  Put(out, r.BbsType);
  Put(out, r.Location);
  Put(out, r.Comments);
  Put(out, r.EnteredBy);
  return out;
}

CatalogRecord DecodeRecord(std::string_view bytes) {
  CatalogRecord record;
  DecodeRecordInto(bytes, record);
  return record;
}

void DecodeRecordInto(std::string_view bytes, CatalogRecord& record) {
  if (bytes.size() >= kRecordSize) [[likely]]
    DecodeWholeRecord(bytes.data(), record);
  else
    DecodeShortRecord(bytes, record);
}

// EnteredBy is left alone, so the emptied slot still tells who added the entry.
void BlankEntry(CatalogRecord& r) {
  r.BbsName = "";
  r.PhoneNumber = "";
  r.SysopName = "";
  r.StorageSize = "";
  r.NetworkAddress = "";
  r.NodeCount = 0;
  r.HoursOpen = "";
  r.MaxBaud = "";
  r.BbsType = "";
  r.Location = "";
  r.Comments = "";
}

}  // namespace harrow
