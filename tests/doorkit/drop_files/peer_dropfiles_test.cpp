// Drop files written by real boards' own code (fixtures/peer): each must
// start the door with the caller as the file gives it, and come back from
// the write-back with the board's own extra lines or bytes unchanged.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "doorkit/door.h"
#include "doorkit/drop_files/drop_table.h"
#include "doorkit/drop_files/drop_test_support.h"
#include "support/text_file_reader.h"

namespace harrow {
namespace {

using droptest::ReadBytes;
using droptest::WriteBytes;

struct PeerFile {
  const char* path;  // under fixtures/peer
  const char* dropType;
  const char* userName;
  int32_t baudRate;  // 1: a local call
  float minutesAllowed;
  int16_t security;
  int layoutSize;  // lines of the layout, or bytes of the record
};

const PeerFile kPeerFiles[] = {
    {"enigma/john_smith/DOOR.SYS", "DOORSYS", "John Smith", 57600, 256, 30, 31},
    {"enigma/merlin_sysop/DOOR.SYS", "DOORSYS", "Merlin", 57600, 256, 100, 31},
    {"enigma/obrien_pat/DOOR.SYS", "DOORSYS", "Patrick O'Brien", 57600, 256, 10, 31},
    // This board writes the user name into both name lines.
    {"enigma/john_smith/DORINFO2.DEF", "RBBS", "JSmith JSmith", 57600, 546, 30, 12},
    {"enigma/merlin_sysop/DORINFO1.DEF", "RBBS", "Merlin Merlin", 57600, 546, 100, 12},
    {"enigma/obrien_pat/DORINFOq.DEF", "RBBS", "O'Brien, O'Brien,", 57600, 546, 10, 12},
    {"wwiv/john_smith/door.sys", "DOORSYS", "John Smith", 38400, 45, 30, 31},
    {"wwiv/merlin_sysop/door.sys", "DOORSYS", "Merlin", 1, 90, 255, 31},
    {"wwiv/obrien_pat/door.sys", "DOORSYS", "Patrick O'Brien", 9600, 7, 10, 31},
    // An empty last name line leaves the blank that joins the two names.
    {"wwiv/john_smith/dorinfo1.def", "RBBS", "John Smith", 38400, 45, 30, 12},
    {"wwiv/merlin_sysop/dorinfo1.def", "RBBS", "Merlin ", 1, 90, 255, 12},
    {"wwiv/obrien_pat/dorinfo1.def", "RBBS", "Patrick O'Brien", 9600, 7, 10, 12},
    // Speed code 3 is 9600, whatever the caller's real speed.
    {"wwiv/john_smith/callinfo.bbs", "WILDCAT", "John Smith", 9600, 45, 30, 29},
    {"wwiv/merlin_sysop/callinfo.bbs", "WILDCAT", "Merlin", 1, 90, 255, 29},
    {"wwiv/obrien_pat/callinfo.bbs", "WILDCAT", "Patrick O'Brien", 9600, 7, 10, 29},
    // This board writes seconds where the record holds minutes.
    {"wwiv/john_smith/pcboard.sys", "PCB14", "JSMITH", 38400, 2790, 0, 128},
    {"wwiv/merlin_sysop/pcboard.sys", "PCB14", "MERLIN", 1, 5490, 0, 128},
    {"wwiv/obrien_pat/pcboard.sys", "PCB14", "O'BRIEN, PAT", 9600, 510, 0, 128},
};

std::vector<std::string> LinesOf(const std::string& text) {
  TextFileReader reader(text);
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  return lines;
}

class PeerDropFiles : public droptest::DoorTest, public testing::WithParamInterface<PeerFile> {
 protected:
  droptest::PseudoTerminal line_;  // the remote caller's line
};

TEST_P(PeerDropFiles, StartsTheDoorAndComesBackWithTheBoardsOwnData) {
  const PeerFile& peer = GetParam();
  const auto fixture = droptest::FixtureDir() / "peer" / peer.path;
  const std::string original = ReadBytes(fixture);
  ASSERT_FALSE(original.empty()) << fixture;
  const std::string name = fixture.filename().string();
  PlaceDropFile(name, original, peer.dropType);
  door_.caller.SysopFirst = "Sysop";
  door_.caller.SysopLast = "Sam";
  options_.devicePath = line_.SlaveName();

  ASSERT_NE(FindDropType(peer.dropType), nullptr);
  StartCall();

  EXPECT_EQ(door_.caller.UserName, peer.userName);
  EXPECT_EQ(door_.caller.BaudRate, peer.baudRate);
  if (peer.baudRate != 1) {
    EXPECT_EQ(door_.caller.CommPort, 1);
  }
  EXPECT_EQ(door_.caller.MinutesAllowed, peer.minutesAllowed);
  EXPECT_EQ(door_.caller.Security, peer.security);
  EXPECT_EQ(door_.caller.IsSysop, 0);

  WriteBack();

  const std::string written = ReadBytes(root_ / name);
  if (peer.dropType == std::string("PCB14")) {
    // The board's bytes past the record, and its name, stay as written.
    EXPECT_EQ(written.size(), original.size());
    EXPECT_EQ(written.substr(128), original.substr(128));
    EXPECT_EQ(written.substr(84, 25), original.substr(84, 25));
    return;
  }
  const std::vector<std::string> before = LinesOf(original);
  const std::vector<std::string> after = LinesOf(written);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = static_cast<std::size_t>(peer.layoutSize); i < before.size(); ++i) {
    EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
  }
  EXPECT_NE(written.find(std::string(peer.dropType) == "RBBS" ? door_.caller.FirstName
                                                              : door_.caller.UserName),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Boards, PeerDropFiles, testing::ValuesIn(kPeerFiles),
                         [](const testing::TestParamInfo<PeerFile>& info) {
                           std::string name = info.param.path;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace harrow
