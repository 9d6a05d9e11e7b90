#include "catalog/catalog_record.h"

#include <algorithm>
#include <array>

namespace harrow {

namespace {

constexpr std::size_t kNodeCountWidth = 2;

template <typename Field>
constexpr std::size_t WidthOf = Field::kWidth;

// The stored layout leaves no room for padding: the fields fill the record.
static_assert(kRecordSize == 198);
static_assert(
    WidthOf<decltype(CatalogRecord::BbsName)> + WidthOf<decltype(CatalogRecord::PhoneNumber)> +
        WidthOf<decltype(CatalogRecord::SysopName)> +
        WidthOf<decltype(CatalogRecord::StorageSize)> +
        WidthOf<decltype(CatalogRecord::NetworkAddress)> + kNodeCountWidth +
        WidthOf<decltype(CatalogRecord::HoursOpen)> + WidthOf<decltype(CatalogRecord::MaxBaud)> +
        WidthOf<decltype(CatalogRecord::BbsType)> + WidthOf<decltype(CatalogRecord::Location)> +
        WidthOf<decltype(CatalogRecord::Comments)> + WidthOf<decltype(CatalogRecord::EnteredBy)> ==
    kRecordSize);

// Walks a whole record's bytes in the stored order. Every field is taken at
// its full width, so each is one copy of a fixed size: a list of the whole
// catalog decodes every record.
class RecordCursor {
 public:
  explicit RecordCursor(const char* record) : at_(record) {}

  template <std::size_t Width>
  void Take(FixedText<Width>& field) {
    field.AssignWhole(at_);
    at_ += Width;
  }
  void Take(int16_t& value) {
    const auto low = static_cast<uint8_t>(at_[0]);
    const auto high = static_cast<uint8_t>(at_[1]);
    value = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    at_ += kNodeCountWidth;
  }

 private:
  const char* at_;
};

void DecodeWholeRecord(const char* bytes, CatalogRecord& r) {
  RecordCursor cursor(bytes);
  cursor.Take(r.BbsName);
  cursor.Take(r.PhoneNumber);
  cursor.Take(r.SysopName);
  cursor.Take(r.StorageSize);
  cursor.Take(r.NetworkAddress);
  cursor.Take(r.NodeCount);
  cursor.Take(r.HoursOpen);
  cursor.Take(r.MaxBaud);
  cursor.Take(r.BbsType);
  cursor.Take(r.Location);
  cursor.Take(r.Comments);
  cursor.Take(r.EnteredBy);
}

template <std::size_t Width>
void Put(std::string& out, const FixedText<Width>& field) {
  out.append(field.View());
}

void Put(std::string& out, int16_t value) {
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

// A short record (the end of a truncated file) is padded with blanks, its
// node count's bytes as well, and then read as a whole one.
void DecodeRecordInto(std::string_view bytes, CatalogRecord& record) {
  if (bytes.size() >= kRecordSize) [[likely]] {
    DecodeWholeRecord(bytes.data(), record);
    return;
  }
  std::array<char, kRecordSize> padded;
  padded.fill(' ');
  std::copy(bytes.begin(), bytes.end(), padded.begin());
  DecodeWholeRecord(padded.data(), record);
}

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
