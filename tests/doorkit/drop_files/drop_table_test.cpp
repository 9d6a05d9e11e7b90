#include "doorkit/drop_files/drop_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace harrow {
namespace {

TEST(DropTypeFromPath, TheEndOfTheNameInAnyCase) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"C:\\PCB\\PCBOARD.SYS", "PCB14"},     {"C:\\BBS\\DOOR.SYS", "DOORSYS"},
      {"C:\\BBS\\door.sys", "DOORSYS"},      {"/bbs/node1/CALLINFO.BBS", "WILDCAT"},
      {"/bbs/temp/callinfo.bbs", "WILDCAT"}, {"/bbs/temp/pcboard.sys", "PCB14"},
      {"C:\\RBBS\\DORINFO1.DEF", "RBBS"},    {"/bbs/temp/dorinfo1.def", "RBBS"},
      {"/bbs/node27/DORINFOq.DEF", "RBBS"},  {"C:\\DORINFO\\DOOR.SYS", "RBBS"},
      {"/bbs/DORINFO/CALLINFO.BBS", "RBBS"}, {"/bbs/node2/DOOR32.SYS", "DOOR32"},
      {"/bbs/node2/door32.sys", "DOOR32"},   {"/bbs/node2/Door32.Sys", "DOOR32"},
      {"/bbs/node2/door.sys.bak", "PCB14"},  {"", "PCB14"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(DropTypeFromPath(path), type) << path;
}

// Every row can be found by its own type and has a reader; the type names
// and the switches are each used once, so no row can hide another.
TEST(DropFileTypes, EachRowFoundByItsTypeWithNoTwoAlike) {
  std::set<std::string_view> types, switches;
  for (const DropFileType& row : DropFileTypes()) {
    SCOPED_TRACE(std::string(row.type));
    EXPECT_EQ(FindDropType(row.type), &row);
    EXPECT_NE(row.read, nullptr);
    EXPECT_TRUE(types.insert(row.type).second);
    if (!row.switchWord.empty()) {
      EXPECT_TRUE(switches.insert(row.switchWord).second);
    }
  }
  EXPECT_EQ(FindDropType("NOSUCH"), nullptr);
  ASSERT_NE(FindDropType(kDefaultDropType), nullptr);
}

}  // namespace
}  // namespace harrow
