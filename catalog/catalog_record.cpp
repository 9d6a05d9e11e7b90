#include "catalog/catalog_record.h"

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

// Walks the record's bytes in the stored order, for both directions.
class RecordCursor {
 public:
  explicit RecordCursor(std::string_view bytes) : bytes_(bytes) {}

  // A short record reads as if padded with blanks; Assign pads by itself.
  template <std::size_t Width>
  void Take(FixedText<Width>& field) {
    field.Assign(Next(Width));
  }
  void Take(int16_t& value) {
    const std::string_view raw = Next(kNodeCountWidth);
    const auto low = static_cast<uint8_t>(raw.size() > 0 ? raw[0] : ' ');
    const auto high = static_cast<uint8_t>(raw.size() > 1 ? raw[1] : ' ');
    value = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
  }

 private:
  std::string_view Next(std::size_t width) {
    const std::string_view part = position_ < bytes_.size() ? bytes_.substr(position_, width) : "";
    position_ += width;
    return part;
  }

  std::string_view bytes_;
  std::size_t position_ = 0;
};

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
  CatalogRecord r;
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
  return r;
}

bool InUse(const CatalogRecord& record) {
  return record.BbsName.View().find_first_not_of(' ') != std::string_view::npos;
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
