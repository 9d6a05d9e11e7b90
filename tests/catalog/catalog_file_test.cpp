#include "catalog/catalog_file.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "doorkit/open_file.h"
#include "support/number_text.h"
#include "support/runtime_fault.h"
#include "tests/catalog/catalog_fixture.h"

namespace harrow::testing {
namespace {

class CatalogFileTest : public CatalogFixture {};

TEST_F(CatalogFileTest, OpeningCreatesAMissingFileAndCountsWholeAndPartialRecords) {
  StartDoor();
  CatalogFile file = OpenCatalog(*door_);
  EXPECT_TRUE(std::filesystem::exists("Harrow.DAT"));
  EXPECT_EQ(file.RecordCount, 0);
  CloseCatalog(*door_, file);

  WriteFileBytes("Harrow.DAT",
                 Records({MakeEntry("One"), MakeEntry("Two")}) + std::string(50, 'x'));
  file = OpenCatalog(*door_);
  EXPECT_FLOAT_EQ(file.RecordCount, 446.0f / 198.0f);
  EXPECT_EQ(file.LastRecord(), 2);
  EXPECT_EQ(ReadEntry(*door_, file, 2), MakeEntry("Two"));
  CloseCatalog(*door_, file);
  EXPECT_FALSE(file.IsOpen());
}

// A trailing partial record is completed when less than half of it is
// there, and skipped over when more is.
TEST_F(CatalogFileTest, AnAddAfterAPartialRecordRoundsTheCount) {
  const struct {
    std::size_t partial;
    int32_t record;
  } cases[] = {{0, 3}, {50, 3}, {150, 4}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    const std::string whole = Records({MakeEntry("One"), MakeEntry("Two")});
    WriteFileBytes("Harrow.DAT", whole + std::string(c.partial, 'x'));
    StartDoor();
    CatalogFile file = OpenCatalog(*door_);
    EXPECT_EQ(AppendEntry(*door_, file, MakeEntry("New")), c.record) << c.partial;
    CloseCatalog(*door_, file);
    const std::string data = DataFile();
    ASSERT_EQ(data.size(), c.record * kRecordSize);
    EXPECT_EQ(data.substr(0, whole.size()), whole);
    EXPECT_EQ(data.substr((c.record - 1) * kRecordSize), EncodeRecord(MakeEntry("New")));
  }
}

TEST_F(CatalogFileTest, ViewsReadATruncatedCatalogAsFarAsWholeRecordsGo) {
  WriteFileBytes("Harrow.DAT", Records({MakeEntry("One"), MakeEntry("Two")}) + "Three, cut short");
  StartDoor();
  ASSERT_TRUE(RunWithKeys("S\r R\r"));
  const std::string list = LastScreenShowing("ANY KEY");
  EXPECT_GE(RowOf(list, "Two "), 0);
  EXPECT_EQ(RowOf(list, "Three"), -1);
}

// A full disk part-way through an add, played by a file size limit that
// leaves room for only part of the record: the add fails with "disk full"
// and the file keeps its whole records only, so the next add follows on
// directly.
TEST_F(CatalogFileTest, AnAddThatFailsPartWayLeavesOnlyWholeRecords) {
  constexpr rlim_t kRoomForPartOfARecord = 136;
  const std::string whole = Records({MakeEntry("One"), MakeEntry("Two")});
  WriteFileBytes("Harrow.DAT", whole);
  StartDoor();
  CatalogFile file = OpenCatalog(*door_);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = whole.size() + kRoomForPartOfARecord;
  const sighandler_t savedHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  int code = 0;
  try {
    AppendEntry(*door_, file, MakeEntry("Torn"));
  } catch (const RuntimeFault& fault) {
    code = fault.code;
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, savedHandler);

  EXPECT_EQ(code, 61);
  EXPECT_EQ(DataFile(), whole);
  EXPECT_EQ(AppendEntry(*door_, file, MakeEntry("Three")), 3);
  CloseCatalog(*door_, file);
  EXPECT_EQ(DataFile(), whole + EncodeRecord(MakeEntry("Three")));
}

// Several nodes that all opened the catalog before any of them writes still
// add one record each, and the lists made last hold them all.
TEST_F(CatalogFileTest, NodesAddingAtOnceEachGetTheirOwnRecord) {
  constexpr int kNodes = 4;
  constexpr int kPollMilliseconds = 100;
  WriteFileBytes("DOOR.CFG", ConfigText(StandardConfig()));
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const std::string answers =
      "(555)010-7392\r"
      "Dale Orton\r"
      "60m\r"
      "2208/4\r"
      "PCB\r"
      "2\r"
      "24 Hour\r"
      "9600U\r"
      "Cedar Hollow, KS\r";
  for (int node = 1; node <= kNodes; ++node) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      int status = 1;
      try {
        OpenDoor();
        const std::string keys = "A\rNode " + std::to_string(node) + "\r" + answers;
        // Before the last answer: this node has opened the catalog and
        // waits until every node has.
        BeforeKey(static_cast<int>(keys.size()), [&] {
          (void)!write(ready[1], "r", 1);
          char byte;
          (void)!read(go[0], &byte, 1);
        });
        status = RunWithKeys(keys +
                             "GIFs\r"
                             "\r"
                             "R\r")
                     ? 0
                     : 1;
      } catch (const OutOfKeys&) {
        std::fprintf(stderr, "node %d ran out of keys after %d:\n%s\n", node, console_->KeysTaken(),
                     Screen().c_str());
        status = 2;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "node %d: %s\n", node, error.what());
        status = 3;
      } catch (...) {
        std::fprintf(stderr, "node %d ended early\n", node);
        status = 4;
      }
      _exit(status);
    }
  }
  close(ready[1]);
  close(go[0]);
  // Every node signals once it has opened the catalog; a node that ends
  // before that fails the test instead of keeping the others waiting.
  int signalled = 0;
  std::vector<int> statuses;
  while (signalled < kNodes && statuses.empty()) {
    pollfd watch{ready[0], POLLIN, 0};
    if (poll(&watch, 1, kPollMilliseconds) > 0) {
      char byte;
      if (read(ready[0], &byte, 1) == 1) ++signalled;
      continue;
    }
    int status = 0;
    if (waitpid(-1, &status, WNOHANG) > 0) statuses.push_back(status);
  }
  close(go[1]);  // every node goes on at once
  close(ready[0]);
  while (static_cast<int>(statuses.size()) < kNodes) {
    int status = 0;
    if (waitpid(-1, &status, 0) <= 0) break;
    statuses.push_back(status);
  }
  EXPECT_EQ(signalled, kNodes);
  for (const int status : statuses)
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)));

  const std::string data = DataFile();
  ASSERT_EQ(data.size(), kNodes * kRecordSize);
  std::set<std::string> names;
  for (int n = 0; n < kNodes; ++n) {
    const CatalogRecord r = DecodeRecord(data.substr(n * kRecordSize, kRecordSize));
    EXPECT_EQ(r.Comments.Str().substr(0, 5), "GIFs ");
    names.insert(TrimRight(r.BbsName.View()));
  }
  EXPECT_EQ(names, (std::set<std::string>{"Node 1", "Node 2", "Node 3", "Node 4"}));
  const std::string list = ReadFileBytes("BBSLIST.TXT");
  for (const std::string& name : names) EXPECT_NE(list.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace harrow::testing
