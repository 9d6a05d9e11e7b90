/*
 * Checks opening, reading, writing, appending and locking of numbered files against a real
 * temporary directory. A test opens a path through the fixture's door, gets an integer back and
 * passes it to the text or record calls. Results are then compared with the door's file table or
 * with the bytes on disk. Refusals are expected as numbered runtime faults. Other nodes are played
 * by raw descriptors and forked processes, which reach the same file without going through the
 * fixture's door.
 */
#include "doorkit/open_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>

#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "doorkit/file_table.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/dos_services.h"
#include "services/screen/local_screen.h"
#include "services/signals.h"
#include "support/runtime_fault.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

constexpr float kShared = 1;
// The literal 198 in Record, in the offsets and in the expected sizes repeats this length, so they
// must change together.
constexpr float kRecord = 198;

// The code of the fault an access raises; 0 when it raises none.
template <typename Access>
int FaultCodeOf(const Access& access) {
  // An exception of an unrelated type is not caught here; it leaves the function and fails the
  // test instead of passing as 0.
  try {
    access();
  } catch (const RuntimeFault& fault) {
    return fault.code;
  }
  return 0;
}

class OpenFileTest : public testing::Test {
 protected:
  OpenFileTest() : door_(console_, clock_) { ConnectKit(door_); }

  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's directory.
    root_ = std::filesystem::path(testing::TempDir()) / ("open_file_" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    door_.state.NetworkMode = 1;
    door_.state.NotFoundText = "File not found - Please report to sysop!";
  }
  void TearDown() override {
    // Files are closed before their directory goes, so a test that stops early leaves no open
    // number behind.
    CloseAllFiles(door_);
    std::filesystem::remove_all(root_);
  }

  std::string PathOf(const std::string& name) const { return (root_ / name).string(); }
  // A missing file also reads as an empty string, so a test that must tell the two apart checks
  // for existence as well.
  std::string Contents(const std::string& name) const {
    std::ifstream file(root_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    // The stream replaces what the file held, and as a temporary it is flushed and closed by the
    // end of this statement, so the next call finds the bytes in place.
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }
  static std::string Record(char fill) { return std::string(198, fill); }
  // Another node's descriptor holding the whole file's lock; -1 when it
  // could not be taken. Closing it releases the lock.
  int HoldWholeFileLock(const std::string& name) const {
    // Without O_CREAT the file must exist already; the tests open it through the door first, which
    // creates it.
    const int holder = open(PathOf(name).c_str(), O_RDWR | O_CLOEXEC);
    // The zeroed start and length make the lock run from the first byte to the end of the file
    // however far it grows, and the zeroed process id is required for this kind of lock.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An open-file-description lock belongs to this open and not to the process, so it stands
    // against the door's locks even within one process. The call fails at once rather than
    // waiting.
    if (holder >= 0 && fcntl(holder, F_OFD_SETLK, &lock) != 0) {
      close(holder);
      return -1;
    }
    return holder;
  }

  // Members are constructed in the order declared, so the console and clock must stay ahead of the
  // door built from them.
  ScriptedConsole console_;
  ManualClock clock_;
  Door door_;
  std::filesystem::path root_;
};

TEST_F(OpenFileTest, NumbersStartAtThreeAndReuseTheLowestFree) {
  const int first = OpenFile(door_, PathOf("a.txt"), "O", 0, 0);
  const int second = OpenFile(door_, PathOf("b.txt"), "O", 0, 0);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 4);
  // With 4 still open, the gap at 3 is the lowest free number, and the next open takes it rather
  // than 5.
  CloseFile(door_, first);
  EXPECT_EQ(door_.files.NextFreeNumber(), 3);
  EXPECT_EQ(OpenFile(door_, PathOf("c.txt"), "A", 0, 0), 3);
}

TEST_F(OpenFileTest, OnlyTheFiveUpperCaseLettersOpen) {
  for (const char* mode : {"i", "r", "X", "", "RR"}) {
    const int number = OpenFile(door_, PathOf("unopened.dat"), mode, kShared, kRecord);
    // A refused mode still returns the next free number, but nothing is entered under it. The
    // number alone therefore does not prove an open, and the next pass gets 3 again.
    EXPECT_EQ(number, 3) << mode;
    EXPECT_EQ(door_.files.Find(number), nullptr) << mode;
  }
  EXPECT_FALSE(std::filesystem::exists(root_ / "unopened.dat"));
}

TEST_F(OpenFileTest, SharedOnlyWhenAskedAndAvailable) {
  struct Case {
    float share;
    float networkMode;
    bool shared;
  };
  const Case cases[] = {
      {1, 1, true}, {1, 0, false}, {0, 1, false}, {2, 1, false}, {0.5f, 1, false}};
  for (const Case& c : cases) {
    door_.state.NetworkMode = c.networkMode;
    const int number = OpenFile(door_, PathOf("Harrow.DAT"), "R", c.share, kRecord);
    ASSERT_NE(door_.files.Find(number), nullptr);
    EXPECT_EQ(door_.files.Find(number)->shared, c.shared) << c.share << " " << c.networkMode;
    CloseFile(door_, number);
  }
}

TEST_F(OpenFileTest, CreatingEmptyingAndAppending) {
  WriteFile("list.txt", "old contents\r\n");
  const int output = OpenFile(door_, PathOf("LIST.TXT"), "O", 0, 0);  // resolved to list.txt
  // Read while the file is still open and before any write, which shows that mode "O" empties the
  // file on opening.
  EXPECT_EQ(Contents("list.txt"), "");
  WriteText(door_, output, "one\r\n");
  CloseFile(door_, output);

  const int append = OpenFile(door_, PathOf("list.txt"), "A", 0, 0);
  WriteText(door_, append, "two\r\n");
  CloseFile(door_, append);
  EXPECT_EQ(Contents("list.txt"), "one\r\ntwo\r\n");

  for (const char* mode : {"R", "B", "A"}) {
    const std::string name = std::string("new_") + mode + ".dat";
    CloseFile(door_, OpenFile(door_, PathOf(name), mode, kShared, kRecord));
    EXPECT_TRUE(std::filesystem::exists(root_ / name)) << mode;
    EXPECT_EQ(std::filesystem::file_size(root_ / name), 0u) << mode;
  }
}

TEST_F(OpenFileTest, ReadsTextLinesWithEitherLineEnd) {
  // The lines end in CR LF, in a bare LF and in a CR at the end of the file; the last one is still
  // returned, without its CR.
  WriteFile("in.txt", "first\r\nsecond\nthird\r");
  const int number = OpenFile(door_, PathOf("IN.TXT"), "I", 0, 0);
  std::string line;
  std::vector<std::string> lines;
  while (ReadTextLine(door_, number, line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_THROW(WriteText(door_, number, "x"), RuntimeFault);
}

TEST_F(OpenFileTest, OpenFailuresAreRuntimeFaults) {
  try {
    OpenFile(door_, PathOf("no-such-dir/list.txt"), "O", 0, 0);
    FAIL();
  } catch (const RuntimeFault& fault) {
    EXPECT_EQ(fault.code, 76);
  }
  std::filesystem::create_directories(root_ / "locked");
  // Without write permission on the directory the file in it cannot be created.
  std::filesystem::permissions(
      root_ / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // The superuser is not held back by permission bits, so the open would succeed and there would
  // be no fault to check.
  if (geteuid() != 0) {
    try {
      OpenFile(door_, PathOf("locked/list.txt"), "O", 0, 0);
      FAIL();
    } catch (const RuntimeFault& fault) {
      EXPECT_EQ(fault.code, 70);
    }
  }
  // Write permission is given back so that TearDown can remove the directory.
  std::filesystem::permissions(root_ / "locked", std::filesystem::perms::owner_all);
}

TEST_F(OpenFileTest, RecordsAreReadAndWrittenInPlace) {
  const int number = OpenFile(door_, PathOf("Harrow.DAT"), "R", kShared, kRecord);
  ASSERT_NE(door_.files.Find(number), nullptr);
  EXPECT_EQ(door_.files.Find(number)->recordLength, 198);
  // Exact halves round to the even number, so 2.5 gives 2 and 3.5 gives 4. Record 3 is never
  // written, yet the file reaches 4 * 198 = 792 bytes.
  WriteRecord(door_, number, 1, Record('a'));
  WriteRecord(door_, number, 2.5, Record('b'));  // 2.5 rounds to 2
  WriteRecord(door_, number, 3.5, "short");      // 3.5 rounds to 4, padded
  EXPECT_EQ(FileLength(door_, number), 4 * 198);
  EXPECT_EQ(ReadRecord(door_, number, 1), Record('a'));
  EXPECT_EQ(ReadRecord(door_, number, 2), Record('b'));
  // Record 3 lies inside the file, so its zero bytes come back as stored; blanks stand in for
  // bytes beyond the end.
  EXPECT_EQ(ReadRecord(door_, number, 3), std::string(198, '\0'));  // the hole
  EXPECT_EQ(ReadRecord(door_, number, 4), "short" + std::string(193, ' '));
  EXPECT_EQ(ReadRecord(door_, number, 9), std::string(198, ' '));  // past the end
  WriteRecord(door_, number, 1, Record('c'));
  EXPECT_EQ(ReadRecord(door_, number, 1), Record('c'));
  EXPECT_EQ(FileLength(door_, number), 4 * 198);

  // Record numbers start at 1, and the check follows the rounding: 0.4 becomes 0 and is refused.
  for (double bad : {0.0, 0.4, -1.0}) {
    try {
      WriteRecord(door_, number, bad, Record('x'));
      FAIL() << bad;
    } catch (const RuntimeFault& fault) {
      EXPECT_EQ(fault.code, 63) << bad;
    }
    EXPECT_THROW(ReadRecord(door_, number, bad), RuntimeFault);
  }
}

// A record read by a whole number faults just as one by a rounded number:
// the file number first, then its mode, then the record number.
TEST_F(OpenFileTest, RecordReadsFaultAlikeForWholeAndRoundedNumbers) {
  WriteFile("Harrow.DAT", Record('a'));
  const int records = OpenFile(door_, PathOf("Harrow.DAT"), "R", kShared, kRecord);
  const int text = OpenFile(door_, PathOf("out.txt"), "O", 0, 0);
  // This number, 5, was valid a moment ago but names no open file once closed, unlike 99 and -1,
  // which never did.
  const int closed = OpenFile(door_, PathOf("gone.dat"), "R", kShared, kRecord);
  CloseFile(door_, closed);
  // The cases with two errors prove the order: text with record 0 gives 54, not 63, and closed
  // with record 0 gives 52.
  const struct {
    int number;
    int32_t record;
    int code;
  } cases[] = {{closed, 1, 52}, {99, 1, 52},      {-1, 1, 52},       {text, 1, 54},
               {text, 0, 54},   {records, 0, 63}, {records, -5, 63}, {closed, 0, 52}};
  for (const auto& c : cases) {
    EXPECT_EQ(FaultCodeOf([&] { ReadRecordBytes(door_, c.number, c.record); }), c.code)
        << c.number << " " << c.record;
    EXPECT_EQ(FaultCodeOf([&] { ReadRecordBytes(door_, c.number, static_cast<double>(c.record)); }),
              c.code)
        << c.number << " " << c.record;
  }
  // ReadRecordBytes returns the bytes present and adds no blanks, so a record past the end is
  // empty, where ReadRecord gives a full record of blanks.
  EXPECT_EQ(ReadRecordBytes(door_, records, int32_t{1}), Record('a'));
  EXPECT_EQ(ReadRecordBytes(door_, records, int32_t{2}), "") << "past the end";
}

// A record number whose place lies past the largest file is fault 63, read
// or written. Worked out regardless, the place of record 2 to the 56th in
// records of 256 bytes wraps around to just before the file's start (and
// the read-ahead block's), and that of 16 records more to record 16.
TEST_F(OpenFileTest, RecordNumbersPastTheLargestFileAreRefused) {
  constexpr float kWideRecord = 256;
  const std::string first(256, '1');
  const std::string sixteenth(256, 'q');
  // Records 1 and 16 have fills of their own, so a wrapped place that hit either of them would
  // show.
  WriteFile("wide.dat", first + std::string(14 * 256, '-') + sixteenth);
  const int number = OpenFile(door_, PathOf("wide.dat"), "R", kShared, kWideRecord);
  // Record n starts at (n - 1) * 256, here 2 to the 64th less 256, which wraps to -256 in 64 bits.
  const double beforeTheStart = 72057594037927936.0;  // 2 to the 56th
  // Doubles of this size lie 16 apart, so this is the next one up. Its place is 2 to the 64th plus
  // 3840, which wraps to 3840 = 15 * 256, the start of record 16.
  const double atTheSixteenth = beforeTheStart + 16;
  for (const double huge :
       {beforeTheStart, atTheSixteenth, 1e19, 1e300, std::numeric_limits<double>::infinity()}) {
    ASSERT_EQ(ReadRecord(door_, number, 1), first) << "the block read ahead from record 1";
    EXPECT_EQ(FaultCodeOf([&] { ReadRecordBytes(door_, number, huge); }), 63) << huge;
    EXPECT_EQ(FaultCodeOf([&] { WriteRecord(door_, number, huge, std::string(256, 'x')); }), 63)
        << huge;
    std::string read;
    EXPECT_EQ(FaultCodeOf([&] { ReadRecords(door_, number, huge, 1, read); }), 63) << huge;
  }
  // The refused writes of 'x' must have left both records as they were.
  EXPECT_EQ(ReadRecord(door_, number, 16), sixteenth);
  EXPECT_EQ(ReadRecord(door_, number, 1), first);
}

TEST_F(OpenFileTest, ShortTailIsPaddedWithBlanks) {
  // The file has 202 bytes, so record 2 holds four of them and 194 blanks fill the rest.
  WriteFile("Harrow.DAT", Record('a') + "tail");
  const int number = OpenFile(door_, PathOf("Harrow.DAT"), "R", kShared, kRecord);
  EXPECT_EQ(ReadRecord(door_, number, 2), "tail" + std::string(194, ' '));
}

// Records are read ahead in blocks; what another node writes must still be
// seen within a moment, and what the door writes at once.
TEST_F(OpenFileTest, RecordsReadAheadStayAsTheDiskHoldsThem) {
  WriteFile("Harrow.DAT", Record('a') + Record('b') + Record('c'));
  const int number = OpenFile(door_, PathOf("Harrow.DAT"), "R", kShared, kRecord);
  const int other = OpenFile(door_, PathOf("Harrow.DAT"), "R", kShared, kRecord);
  const int node = open(PathOf("Harrow.DAT").c_str(), O_RDWR);
  ASSERT_GE(node, 0);
  // Writes past the door, at a byte offset counted from 0: record 4 starts at 594, just where the
  // three-record file ends, so writing it lengthens the file.
  const auto nodeWrites = [node](int record, char fill) {
    const std::string bytes = Record(fill);
    ASSERT_EQ(pwrite(node, bytes.data(), bytes.size(), (record - 1) * 198), 198);
  };

  EXPECT_EQ(ReadRecord(door_, number, 1), Record('a'));
  nodeWrites(1, 'A');
  EXPECT_EQ(ReadRecord(door_, number, 1), Record('A')) << "a record read again comes from the disk";
  nodeWrites(4, 'd');
  EXPECT_EQ(ReadRecord(door_, number, 4), Record('d')) << "a record added after the block was read";

  EXPECT_EQ(ReadRecord(door_, number, 1), Record('A'));
  nodeWrites(2, 'B');
  // The manual clock moves when told to, so this step is what makes the block too old to use.
  clock_.Advance(0.01);
  EXPECT_EQ(ReadRecord(door_, number, 2), Record('B'))
      << "a block older than its window is read again";

  EXPECT_EQ(ReadRecord(door_, number, 1), Record('A'));
  // The clock is not advanced here, so the block's age cannot explain the fresh data; the write
  // through one number must reach reads through the other.
  WriteRecord(door_, other, 3, Record('x'));
  EXPECT_EQ(ReadRecord(door_, number, 3), Record('x'))
      << "the door's own write, through another open";
  EXPECT_EQ(ReadRecord(door_, number, 1), Record('A'));
  AppendRecord(door_, other, Record('y'));
  EXPECT_EQ(ReadRecord(door_, number, 5), Record('y'));
  EXPECT_EQ(ReadRecord(door_, number, 6), std::string(198, ' '));
  close(node);
}

TEST_F(OpenFileTest, AppendTakesTheNumberFromTheLengthWhenWriting) {
  // The number is the length divided by 198, plus one, rounded. 446 bytes give 3.25, so 3; 546
  // give 3.76, so 4; 495 give 3.5, so 4; 693 give 4.5, also 4.
  struct Case {
    std::size_t existingBytes;
    int32_t expectedRecord;
  };
  // A partial record below one half is completed, above one half skipped;
  // at exactly one half the count plus one rounds to the even number.
  const Case cases[] = {
      {0, 1},           {2 * 198, 3}, {2 * 198 + 50, 3}, {2 * 198 + 150, 4}, {2 * 198 + 99, 4},
      {3 * 198 + 99, 4}};
  for (const Case& c : cases) {
    WriteFile("Harrow.DAT", std::string(c.existingBytes, 'z'));
    const int number = OpenFile(door_, PathOf("Harrow.DAT"), "R", kShared, kRecord);
    const int stale = OpenFile(door_, PathOf("Harrow.DAT"), "R", kShared, kRecord);
    EXPECT_EQ(AppendRecord(door_, number, Record('n')), c.expectedRecord) << c.existingBytes;
    // A second open that appends later gets the next record, not the same one.
    EXPECT_EQ(AppendRecord(door_, stale, Record('m')), c.expectedRecord + 1) << c.existingBytes;
    EXPECT_EQ(ReadRecord(door_, number, c.expectedRecord), Record('n'));
    EXPECT_EQ(ReadRecord(door_, number, c.expectedRecord + 1), Record('m'));
    // Both numbers are closed before the next pass rewrites the file with another length.
    CloseAllFiles(door_);
  }
}

TEST_F(OpenFileTest, ALockThatOutlastsTheRetriesIsFault70) {
  const int number = OpenFile(door_, PathOf("Harrow.DAT"), "R", kShared, kRecord);
  const int holder = HoldWholeFileLock("Harrow.DAT");
  ASSERT_GE(holder, 0);
  // Low retry settings make the append give up soon, while the holder keeps its lock until it is
  // closed below.
  SetShareRetry(door_, 2, 0);
  try {
    AppendRecord(door_, number, Record('x'));
    FAIL();
  } catch (const RuntimeFault& fault) {
    EXPECT_EQ(fault.code, 70);
  }
  close(holder);  // releases the lock
  // Getting record 1 and a length of 198 shows that the failed append stored nothing.
  EXPECT_EQ(AppendRecord(door_, number, Record('x')), 1);
  EXPECT_EQ(FileLength(door_, number), 198);
}

// A termination request while the append waits for another node's lock
// ends the call at once, the entry not stored.
TEST_F(OpenFileTest, ATerminationRequestWhileWaitingForTheLockEndsTheCall) {
  const int number = OpenFile(door_, PathOf("Harrow.DAT"), "R", kShared, kRecord);
  const int holder = HoldWholeFileLock("Harrow.DAT");
  ASSERT_GE(holder, 0);
  // The handlers must be in place before the signal is raised, since SIGTERM would otherwise end
  // the test process. The request is then already pending when the append meets the lock.
  InstallSignalHandlers();
  SetShareRetry(door_, 1000, 1000);  // far longer than the test may wait
  raise(SIGTERM);
  EXPECT_THROW(AppendRecord(door_, number, Record('x')), ProgramEnd);
  // The request is cleared so that later tests in this process do not act on it.
  ResetSignalFlags();
  ClearSignalWake();
  close(holder);
  EXPECT_EQ(std::filesystem::file_size(PathOf("Harrow.DAT")), 0u);
}

// Several processes appending at the same moment: every record lands whole
// and none overwrites another.
TEST_F(OpenFileTest, ConcurrentAppendsFromSeveralProcessesNeverOverwrite) {
  constexpr int kProcesses = 4;
  constexpr int kRecordsEach = 50;
  SetShareRetry(door_, 5, 2);
  int startPipe[2];
  ASSERT_EQ(pipe(startPipe), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The read below sees the end of the pipe when no write end is left open, so each child must
      // drop the copy it inherited.
      close(startPipe[1]);
      char go;
      int status = read(startPipe[0], &go, 1) == 0 ? 0 : 1;  // all start when the pipe closes
      try {
        // Each child opens the file through a door of its own, as separate nodes would, instead of
        // sharing an open made before the fork.
        ScriptedConsole console;
        ManualClock clock;
        Door door(console, clock);
        const int number = OpenFile(door, PathOf("Harrow.DAT"), "R", kShared, kRecord);
        for (int r = 0; r < kRecordsEach; ++r) {
          std::string record = "node " + std::to_string(p) + " record " + std::to_string(r);
          // The fill names the process, 'C' for process 2, so a record mixed from two writers
          // matches no expected text.
          record.resize(198, static_cast<char>('A' + p));
          AppendRecord(door, number, record);
        }
        CloseAllFiles(door);
      } catch (...) {
        status = 2;
      }
      // Leaves without running the fixture's teardown, which would delete the shared directory,
      // and without returning into the test runner a second time.
      _exit(status);
    }
    children.push_back(child);
  }
  close(startPipe[0]);
  // Closing the last write end, after the forks are done, is what starts the children.
  close(startPipe[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::string all = Contents("Harrow.DAT");
  // The size must be exactly 4 * 50 * 198 = 39600 bytes: an overwritten record would leave the
  // file short and a skipped place would make it longer.
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kProcesses * kRecordsEach * 198));
  // The set hides duplicates, but the 200 places hold 200 different expected records, so finding
  // each one means none is stored twice.
  std::set<std::string> seen;
  for (std::size_t offset = 0; offset < all.size(); offset += 198)
    seen.insert(all.substr(offset, 198));
  for (int p = 0; p < kProcesses; ++p)
    for (int r = 0; r < kRecordsEach; ++r) {
      std::string record = "node " + std::to_string(p) + " record " + std::to_string(r);
      record.resize(198, static_cast<char>('A' + p));
      EXPECT_EQ(seen.count(record), 1u) << record;
    }
}

TEST_F(OpenFileTest, MissingInputFileShowsTheMessageAndGivesMinusOne) {
  int16_t result = 0;
  // The message is shown on the local screen, so a window has to be defined before the open.
  door_.screen.WinDefine(1, 0, 1, 1, 23, 80, result);
  ASSERT_EQ(result, 0);
  door_.caller.BaudRate = 1;         // a local call: nothing goes to a line
  door_.state.TimeCheckGuard = "N";  // no caller's clock in this test
  // A missing file in mode "I" raises no fault: the caller gets -1, no number is used up and the
  // file is not created.
  EXPECT_EQ(OpenFile(door_, PathOf("MISSING.TXT"), "I", 0, 0), -1);
  EXPECT_TRUE(door_.files.Empty());
  EXPECT_FALSE(std::filesystem::exists(root_ / "MISSING.TXT"));
  // 40 is the length of the NotFoundText given in SetUp, so the two change together.
  EXPECT_EQ(door_.screen.Buffer().RowText(0, 0, 40), "File not found - Please report to sysop!");
}

}  // namespace
}  // namespace harrow
