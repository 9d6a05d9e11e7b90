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
      {"C:\\PCB\\PCBOARD.SYS", "PCB14"},
      {"C:\\BBS\\DOOR.SYS", "DOORSYS"},
      {"C:\\BBS\\door.sys", "DOORSYS"},
      {"/bbs/node1/CALLINFO.BBS", "WILDCAT"},
      {"/bbs/temp/callinfo.bbs", "WILDCAT"},
      {"/bbs/temp/pcboard.sys", "PCB14"},
      {"C:\\RBBS\\DORINFO1.DEF", "RBBS"},
      {"/bbs/temp/dorinfo1.def", "RBBS"},
      {"/bbs/node27/DORINFOq.DEF", "RBBS"},
      {"/bbs/node2/DOOR32.SYS", "DOOR32"},
      {"/bbs/node2/door32.sys", "DOOR32"},
      {"/bbs/node2/Door32.Sys", "DOOR32"},
      {"/bbs/node2/door.sys.bak", "PCB14"},
      {"", "PCB14"},
      // DOOR32.SYS only at the end of the name: a board's backup is not it.
      {"/bbs/node2/door32.sys.old", "PCB14"},
      {"/bbs/node2/DOOR32.SYS.1", "PCB14"},
      {"/bbs/node2/NODE3DOOR32.SYS", "DOOR32"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(DropTypeFromPath(path), type) << path;
}

// Only the file's own name counts: a directory named like a type, behind
// either separator, gives nothing, and DORINFO anywhere in the name still
// wins over an ending.
TEST(DropTypeFromPath, TheFileNameAloneNotItsDirectories) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/bbs/dorinfo/door.sys", "DOORSYS"},
      {"C:\\DORINFO\\DOOR.SYS", "DOORSYS"},
      {"/bbs/DORINFO/CALLINFO.BBS", "WILDCAT"},
      {"C:\\BBS\\DORINFO1\\PCBOARD.SYS", "PCB14"},
      {"/bbs/dorinfo1.def/node1\\door32.sys", "DOOR32"},
      {"/bbs/dorinfo/drop.txt", "PCB14"},
      {"/bbs/door.sys/dropfile", "PCB14"},
      {"C:\\DOOR.SYS\\CALLINFO", "PCB14"},
      {"/bbs/dorinfo/DORINFO2.DEF", "RBBS"},
      {"C:\\BBS\\DORINFO1.SYS", "RBBS"},
      {"/bbs/node1/door.sys.dorinfo", "RBBS"},
      {"DORINFO3.DEF", "RBBS"},
      {"door.sys", "DOORSYS"},
      {"/bbs/node1/", "PCB14"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(DropTypeFromPath(path), type) << path;
}

// Every row can be found by its own type and has a decoder; the type names
// and the switches are each used once, so no row can hide another.
TEST(DropFileTypes, EachRowFoundByItsTypeWithNoTwoAlike) {
  std::set<std::string_view> types, switches;
  for (const DropFileType& row : DropFileTypes()) {
    SCOPED_TRACE(std::string(row.type));
    EXPECT_EQ(FindDropType(row.type), &row);
    EXPECT_NE(row.decode, nullptr);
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
