#include "catalog/editor.h"

#include <gtest/gtest.h>

#include "catalog/catalog_record.h"
#include "tests/catalog/catalog_fixture.h"

namespace harrow::testing {
namespace {

class EditorTest : public CatalogFixture {};

// Answers for the eleven prompts of an add, in the order they are asked.
std::string AddKeys(const std::string& name, const std::string& nodes = "20") {
  return name +
         "\r"
         "(555)010-7392\r"
         "Dale Orton\r"
         "60m\r"
         "2208/4\r"
         "PCB\r" +
         nodes +
         "\r"
         "5p to 11p\r"
         "9600U\r"
         "Cedar Hollow, KS\r"
         "GIFs and lots of doors\r";
}

CatalogRecord Expected(const std::string& name, int16_t nodes = 20) {
  CatalogRecord r;
  r.BbsName = name;
  r.PhoneNumber = "(555)010-7392";
  r.SysopName = "Dale Orton";
  r.StorageSize = "60m";
  r.NetworkAddress = "2208/4";
  r.NodeCount = nodes;
  r.HoursOpen = "5p to 11p";
  r.MaxBaud = "9600U";
  r.BbsType = "PCB";
  r.Location = "Cedar Hollow, KS";
  r.Comments = "GIFs and lots of doors";
  r.EnteredBy = "JANE CALLER";
  return r;
}

TEST_F(EditorTest, AddWritesTheEntryAfterTheLastRecordAndMakesTheLists) {
  StartDoor();
  EXPECT_TRUE(RunWithKeys("A\r" + AddKeys("Cobaltfern BBS") +
                          "\r"
                          "R\r"));
  EXPECT_EQ(DataFile(), EncodeRecord(Expected("Cobaltfern BBS")));
  EXPECT_NE(ReadFileBytes("BBSLIST.TXT").find("Cobaltfern BBS"), std::string::npos);
  EXPECT_NE(ReadFileBytes("BBSLIST.ANS").find("Cobaltfern BBS"), std::string::npos);
}

TEST_F(EditorTest, AddTakesDefaultsAndAsksAgainForRequiredFields) {
  StartDoor();
  // Enter at phone, sysop, storage, type and location asks again; Enter at
  // network, nodes, hours, baud and comments takes the default.
  const std::string keys =
      "A\r"
      "Harbor Lights\r"
      "\r(555)010-1111\r"
      "\r\rSam\r"
      "\r60m\r"
      "\r"
      "\rSLBBS\r"
      "\r"
      "\r"
      "\r"
      "\r\rCedar Hollow, KS\r"
      "\r"
      "\r"
      "R\r";
  EXPECT_TRUE(RunWithKeys(keys));
  CatalogRecord expected;
  expected.BbsName = "Harbor Lights";
  expected.PhoneNumber = "(555)010-1111";
  expected.SysopName = "Sam";
  expected.StorageSize = "60m";
  expected.NetworkAddress = "";
  expected.NodeCount = 1;
  expected.HoursOpen = "24 Hour";
  expected.MaxBaud = "2400";
  expected.BbsType = "SLBBS";
  expected.Location = "Cedar Hollow, KS";
  expected.Comments = "";
  expected.EnteredBy = "JANE CALLER";
  EXPECT_EQ(DataFile(), EncodeRecord(expected));
}

TEST_F(EditorTest, AddAbandonedAtTheNameWritesNothingButStillMakesTheLists) {
  StartDoor();
  WriteFileBytes("Harrow.DAT", EncodeRecord(Expected("Old Board")));
  EXPECT_TRUE(RunWithKeys("A\r\rR\r"));
  EXPECT_EQ(DataFile(), EncodeRecord(Expected("Old Board")));
  EXPECT_NE(ReadFileBytes("BBSLIST.TXT").find("Old Board"), std::string::npos);
}

TEST_F(EditorTest, NodeCountTakesTheValueOfItsText) {
  const struct {
    std::string typed;
    int16_t stored;
  } cases[] = {{"20", 20}, {"2.5", 2}, {"3.5", 4}, {"abc", 0}, {"-7", -7}, {"999", 999}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    StartDoor();
    ASSERT_TRUE(RunWithKeys("A\r" + AddKeys("Nodes", c.typed) + "\rR\r"));
    EXPECT_EQ(DecodeRecord(DataFile()).NodeCount, c.stored) << c.typed;
  }
}

// A count the field cannot hold is refused and asked again, while adding
// and while changing.
TEST_F(EditorTest, ANodeCountBeyondTheFieldIsAskedAgain) {
  for (const std::string typed : {"1e5", "9e9", "4e4"}) {
    TearDown();
    SetUp();
    StartDoor();
    ASSERT_TRUE(RunWithKeys("A\r" + AddKeys("Nodes", typed + "\r12") + "\rR\r")) << typed;
    EXPECT_EQ(DataFile(), EncodeRecord(Expected("Nodes", 12))) << typed;
  }
  TearDown();
  SetUp();
  StartDoor();
  const std::string unchanged(6, '\r');
  ASSERT_TRUE(RunWithKeys("A\r" + AddKeys("Nodes") + "Y\r" + unchanged + "1e5\r7\r\r\r\r\r\rR\r"));
  EXPECT_EQ(DataFile(), EncodeRecord(Expected("Nodes", 7)));
}

TEST_F(EditorTest, YesReeditsTheSameRecordInChangeMode) {
  StartDoor();
  // The re-edit shows the change prompts; Enter keeps a value, an answer
  // replaces it, and the record is rewritten in place.
  const std::string keys = "A\r" + AddKeys("First Name") + "y\r" + "Second Name\r" +
                           std::string(10, '\r') +
                           "\r"
                           "R\r";
  EXPECT_TRUE(RunWithKeys(keys));
  EXPECT_EQ(DataFile(), EncodeRecord(Expected("Second Name")));

  bool sawChangePrompt = false, sawCurrentNodes = false;
  for (const std::string& screen : console_->screens) {
    sawChangePrompt |= screen.find("Cobaltfern BBS     Enter = No Change") != std::string::npos;
    sawCurrentNodes |= screen.find("\n  20 ") != std::string::npos;
  }
  EXPECT_TRUE(sawChangePrompt);
  EXPECT_TRUE(sawCurrentNodes) << "the node count shows as a blank and its signed number";
}

// The record number of an add is the end of the file when it is written, not
// when the editor started: another node's entry added meanwhile is kept, and
// the re-edit changes the record this add wrote.
TEST_F(EditorTest, AddLandsAfterAnEntryAnotherNodeWroteMeanwhile) {
  StartDoor();
  const std::string start = "A\r";
  BeforeKey(static_cast<int>(start.size()) + 5,
            [] { WriteFileBytes("Harrow.DAT", EncodeRecord(Expected("Other Node"))); });
  const std::string keys = start + AddKeys("Mine") +
                           "Y\r"
                           "Mine Again\r" +
                           std::string(10, '\r') +
                           "\r"
                           "R\r";
  EXPECT_TRUE(RunWithKeys(keys));
  EXPECT_EQ(DataFile(),
            EncodeRecord(Expected("Other Node")) + EncodeRecord(Expected("Mine Again")));
}

TEST_F(EditorTest, BlanksClearTheStorageSizeAloneInChangeMode) {
  StartDoor();
  // Add, then re-edit: blanks at the name keep it, blanks at the storage
  // size blank it.
  const std::string keys = "A\r" + AddKeys("Blanks") +
                           "Y\r"
                           "   \r"
                           "\r"
                           "\r"
                           "   \r" +
                           std::string(7, '\r') +
                           "\r"
                           "R\r";
  EXPECT_TRUE(RunWithKeys(keys));
  CatalogRecord expected = Expected("Blanks");
  expected.StorageSize = "";
  EXPECT_EQ(DataFile(), EncodeRecord(expected));
}

TEST_F(EditorTest, BlanksAreAStorageAnswerWhileAdding) {
  StartDoor();
  const std::string keys =
      "A\r"
      "Blank Size\r"
      "(555)010-7392\r"
      "Dale Orton\r"
      "  \r"
      "2208/4\r"
      "PCB\r"
      "20\r"
      "5p to 11p\r"
      "9600U\r"
      "Cedar Hollow, KS\r"
      "GIFs and lots of doors\r"
      "\r"
      "R\r";
  EXPECT_TRUE(RunWithKeys(keys));
  CatalogRecord expected = Expected("Blank Size");
  expected.StorageSize = "";
  EXPECT_EQ(DataFile(), EncodeRecord(expected));
}

}  // namespace
}  // namespace harrow::testing
