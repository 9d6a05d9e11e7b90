/*
 * Checks the fixed layout in which a catalog entry is stored, by encoding a sample entry and
 * comparing raw bytes at known offsets. EncodeRecord and DecodeRecord are held to the same 198
 * bytes from both sides, so a shifted or resized field shows up here. Damaged and short input, the
 * test for a slot in use and the blanking of a deleted entry start from the same Sample.
 */
#include "catalog/catalog_record.h"

#include <gtest/gtest.h>

#include <string>

namespace harrow {
namespace {

CatalogRecord Sample() {
  CatalogRecord r;
  r.BbsName = "Cobaltfern BBS";
  r.PhoneNumber = "(555)010-7392";
  r.SysopName = "Dale Orton";
  r.StorageSize = "1.2g";
  r.NetworkAddress = "2208/4";
  r.NodeCount = 20;
  r.HoursOpen = "5p to 11p";
  r.MaxBaud = "9600U";
  r.BbsType = "SLBBS";
  r.Location = "Cedar Hollow, KS";
  r.Comments = "GIFs and lots of doors";
  r.EnteredBy = "JANE CALLER";
  return r;
}

// The text must not be longer than the width: the subtraction is unsigned and would wrap to a huge
// count of blanks.
std::string Padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

TEST(CatalogRecord, EncodesEveryFieldAtItsOffsetBlankPadded) {
  // The node count needs an explicit length of 2, since a plain literal would end at its zero
  // byte.
  const std::string expected = Padded("Cobaltfern BBS", 25) + Padded("(555)010-7392", 15) +
                               Padded("Dale Orton", 15) + Padded("1.2g", 5) + Padded("2208/4", 15) +
                               std::string("\x14\x00", 2) + Padded("5p to 11p", 10) +
                               Padded("9600U", 6) + Padded("SLBBS", 5) +
                               Padded("Cedar Hollow, KS", 30) +
                               Padded("GIFs and lots of doors", 50) + Padded("JANE CALLER", 20);
  const std::string bytes = EncodeRecord(Sample());
  ASSERT_EQ(bytes.size(), kRecordSize);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(DecodeRecord(bytes), Sample());
}

TEST(CatalogRecord, NodeCountIsLittleEndianSigned) {
  // The low byte comes first: -2 is 0xFFFE and is stored as FE FF.
  const struct {
    int16_t value;
    std::string bytes;
  } cases[] = {{20, std::string("\x14\x00", 2)},
               {-2, "\xFE\xFF"},
               {0x1234, "\x34\x12"},
               {-32768, std::string("\x00\x80", 2)}};
  for (const auto& c : cases) {
    CatalogRecord r = Sample();
    r.NodeCount = c.value;
    const std::string bytes = EncodeRecord(r);
    EXPECT_EQ(bytes.substr(75, 2), c.bytes) << c.value;
    EXPECT_EQ(DecodeRecord(bytes).NodeCount, c.value);
  }
}

TEST(CatalogRecord, LongValuesAreCutToTheFieldWidth) {
  CatalogRecord r = Sample();
  r.BbsName = std::string(30, 'N');
  r.EnteredBy = "A NAME LONGER THAN TWENTY";
  const std::string bytes = EncodeRecord(r);
  ASSERT_EQ(bytes.size(), kRecordSize);
  EXPECT_EQ(bytes.substr(0, 25), std::string(25, 'N'));
  EXPECT_EQ(bytes.substr(25, 15), Padded("(555)010-7392", 15));
  // Offset 178 starts the last field, so the rest of the record is its 20 characters.
  EXPECT_EQ(bytes.substr(178), "A NAME LONGER THAN T");
}

TEST(CatalogRecord, DecodeTakesWhateverBytesAndPadsAShortRecord) {
  std::string bytes = EncodeRecord(Sample());
  bytes[3] = '\x01';
  EXPECT_EQ(DecodeRecord(bytes).BbsName.Str().substr(0, 4), std::string("Cob\x01"));

  // Thirty bytes hold the 25 of the name and the first 5 of the phone number, "(555)"; what
  // follows decodes as blanks.
  const CatalogRecord shortRecord = DecodeRecord(EncodeRecord(Sample()).substr(0, 30));
  EXPECT_EQ(shortRecord.BbsName, Sample().BbsName);
  EXPECT_EQ(shortRecord.PhoneNumber.Str(), Padded("(555)", 15));
  EXPECT_EQ(shortRecord.Comments.Str(), std::string(50, ' '));
}

TEST(CatalogRecord, InUseWhileTheNameHoldsMoreThanBlanks) {
  CatalogRecord r = Sample();
  EXPECT_TRUE(InUse(r));
  r.BbsName = "   ";
  EXPECT_FALSE(InUse(r)) << "other fields holding text do not matter";
  r.BbsName = "  x";
  EXPECT_TRUE(InUse(r));
}

TEST(CatalogRecord, BlankEntryClearsTheCallersFieldsAndTheNodeCount) {
  CatalogRecord r = Sample();
  BlankEntry(r);
  const std::string bytes = EncodeRecord(r);
  // Offsets 0 to 74 are the text before the node count, and 77 to 177 the text between it and
  // EnteredBy.
  EXPECT_EQ(bytes.substr(0, 75), std::string(75, ' '));
  EXPECT_EQ(bytes.substr(75, 2), std::string("\x00\x00", 2));
  EXPECT_EQ(bytes.substr(77, 101), std::string(101, ' '));
  EXPECT_EQ(r.EnteredBy, Sample().EnteredBy) << "who entered the slot is kept";
  EXPECT_FALSE(InUse(r));
}

}  // namespace
}  // namespace harrow
