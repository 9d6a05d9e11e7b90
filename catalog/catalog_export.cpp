/*
 * Turns the catalog's stored bytes into numbered entries, and those entries into either a JSON
 * array or one HTML page. Both outputs grow as strings in memory, and no state is kept between
 * calls. Stored text is in code page 437 and becomes UTF-8 on the way out: the JSON path trims
 * each field, while the page converts whole list lines with their spacing intact and escapes them
 * afterwards.
 */
#include "catalog/catalog_export.h"

#include <array>
#include <nlohmann/json.hpp>
#include <string_view>

#include "catalog/catalog_print.h"
#include "catalog/text_lists.h"
#include "catalog/views.h"
#include "support/cp437.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

// Sets the width of the page's blank lines and rules only; the entry lines take theirs from
// ShortListLine.
constexpr int kListWidth = 79;

// The sixteen PC colours as a colour screen shows them.
constexpr std::array<std::string_view, 16> kScreenColours = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

// The ANSI list's colours: bold foregrounds on black, which a PC shows as
// the bright colours; after its closing reset, the terminal's own grey.
constexpr int kHeaderAColour = pc::kWhite;
constexpr int kHeaderBColour = pc::kYellow;
constexpr int kColumnHeaderColour = pc::kLightGreen;
constexpr int kRuleColour = pc::kLightBlue;
constexpr int kEntryColour = pc::kLightCyan;
constexpr int kHostBoardColour = pc::kLightRed;
constexpr int kFooterColour = pc::kLightMagenta;
constexpr int kResetColour = pc::kLightGrey;

// The conversion is needed because dump() throws on a string that is not valid UTF-8.
std::string FieldText(std::string_view stored) { return Trim(Cp437ToUtf8(std::string(stored))); }

// The ordered type keeps the keys as written here, where the plain one would sort them by name.
// The library makes an object of this list because each item is a pair that starts with a string.
nlohmann::ordered_json EntryObject(const NumberedEntry& numbered) {
  const CatalogRecord& r = numbered.entry;
  return {{"record", numbered.record},
          {"BbsName", FieldText(r.BbsName.View())},
          {"PhoneNumber", FieldText(r.PhoneNumber.View())},
          {"SysopName", FieldText(r.SysopName.View())},
          {"StorageSize", FieldText(r.StorageSize.View())},
          {"NetworkAddress", FieldText(r.NetworkAddress.View())},
          {"NodeCount", r.NodeCount},
          {"HoursOpen", FieldText(r.HoursOpen.View())},
          {"MaxBaud", FieldText(r.MaxBaud.View())},
          {"BbsType", FieldText(r.BbsType.View())},
          {"Location", FieldText(r.Location.View())},
          {"Comments", FieldText(r.Comments.View())},
          {"EnteredBy", FieldText(r.EnteredBy.View())}};
}

// Going byte by byte does not split UTF-8 characters, since all bytes of a multi-byte character
// are above the ASCII range. Each input byte is looked at once, so the ampersand of a replacement
// is not escaped again.
void AppendEscaped(std::string& html, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        html += "&amp;";
        break;
      case '<':
        html += "&lt;";
        break;
      case '>':
        html += "&gt;";
        break;
      case '"':
        html += "&quot;";
        break;
      case '\'':
        html += "&#39;";
        break;
      default:
        html += c;
    }
  }
}

// One line of the list: its PC bytes as Unicode, in one colour.
void AppendLine(std::string& html, int colour, std::string_view pcText) {
  html += "<span style=\"color:";
  // The index is not checked, so colour has to be 0 to 15.
  html += kScreenColours[colour];
  html += "\">";
  AppendEscaped(html, Cp437ToUtf8(std::string(pcText)));
  html += "</span>\n";
}

// Leaves the body and pre elements open for the lines that follow; CatalogHtml closes them.
void AppendHead(std::string& html, const ListPage& page) {
  html +=
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n<title>";
  AppendEscaped(html, Cp437ToUtf8(TrimRight(page.boardName)));
  html +=
      "</title>\n</head>\n<body style=\"background:#000000;margin:1em\">\n"
      "<pre style=\"font-family:monospace;background:#000000;color:#aaaaaa\">\n";
}

// Compares stored bytes, case included, after dropping the record's padding, so boardName has to
// be in code page 437 and without trailing blanks to match.
bool IsHostBoard(const CatalogRecord& record, const ListPage& page) {
  return TrimRightView(record.BbsName.View()) == page.boardName;
}

}  // namespace

std::vector<NumberedEntry> EntriesInUse(std::string_view catalogBytes) {
  std::vector<NumberedEntry> entries;
  // The division drops a partial tail: 500 bytes give 2 records, and the last 104 bytes are
  // ignored.
  const std::size_t wholeRecords = catalogBytes.size() / kRecordSize;
  for (std::size_t i = 0; i < wholeRecords; ++i) {
    CatalogRecord record = DecodeRecord(catalogBytes.substr(i * kRecordSize, kRecordSize));
    // The number comes from the place in the file, so with the second of three records unused the
    // entries are numbered 1 and 3.
    if (InUse(record)) entries.push_back({static_cast<int32_t>(i + 1), std::move(record)});
  }
  return entries;
}

// One entry a line, so a large catalog stays readable and diffable.
std::string CatalogJson(const std::vector<NumberedEntry>& entries) {
  std::string json = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    json += i == 0 ? "\n" : ",\n";
    json += EntryObject(entries[i]).dump();
  }
  // With no entries the loop adds nothing, and the result is an empty array on one line.
  json += entries.empty() ? "]\n" : "\n]\n";
  return json;
}

std::string CatalogHtml(const ListPage& page, const std::vector<NumberedEntry>& entries) {
  const std::string blankLine(kListWidth, ' ');
  const std::string rule = Rule(kListWidth);
  std::string html;
  AppendHead(html, page);
  AppendLine(html, kResetColour, blankLine);
  // The second header line decides for both: when it is blank, the first is left out too.
  if (!TrimRight(page.headerB).empty()) {
    AppendLine(html, kHeaderAColour, page.headerA);
    AppendLine(html, kHeaderBColour, page.headerB);
  }
  AppendLine(html, kHeaderBColour, blankLine);
  AppendLine(html, kColumnHeaderColour, kColourColumnHeader);
  AppendLine(html, kRuleColour, rule);
  for (const NumberedEntry& numbered : entries) {
    const CatalogRecord& record = numbered.entry;
    AppendLine(html, IsHostBoard(record, page) ? kHostBoardColour : kEntryColour,
               ShortListLine(record));
  }
  AppendLine(html, kRuleColour, rule);
  AppendLine(html, kFooterColour, std::string(kListFooter) + page.version);
  AppendLine(html, kResetColour, blankLine);
  html += "</pre>\n</body>\n</html>\n";
  return html;
}

}  // namespace harrow
