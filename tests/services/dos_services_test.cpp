/*
 * Checks the DOS-style services: the answers about sharing and DESQview, file searches, record
 * locks, the day of the week and in-place byte operations on strings. The search and lock tests
 * work on real files under the test temp directory, with the process id in the name so that
 * parallel runs stay apart. The lock tests also raise a real signal, so their teardown has to
 * clear process-wide state. The rest need no files and compare results with fixed values.
 */
#include "services/dos_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "services/clock.h"
#include "services/signals.h"

namespace harrow {
namespace {

constexpr int kAllAttributes = 63;
constexpr int kNormalFiles = 0;

TEST(ShareServices, SharingIsAlwaysLoaded) {
  EXPECT_EQ(ShareLoaded(), -1);
  EXPECT_EQ(DesqviewVersion(), 0);
  EXPECT_EQ(DesqviewVersion(), 0);
  EXPECT_EQ(DesqviewBuffer(), 0);
}

// The tree has mixed-case names, a file without an extension and a subdirectory, so one layout
// serves the case, wildcard and attribute checks. Leftovers of an earlier process with the same id
// are removed first.
class FindFirstTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::path(testing::TempDir()) / ("find_first_" + std::to_string(getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "Door" / "Sub");
    std::ofstream(root_ / "Door" / "Harrow.DAT").put('x');
    std::ofstream(root_ / "Door" / "README").put('x');
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string Name(const std::string& tail) const { return root_.string() + "/" + tail; }

  std::filesystem::path root_;
};

TEST_F(FindFirstTest, AnswersWithDosCodes) {
  struct Case {
    const char* tail;
    int attributes;
    int expected;
  };
  // A plain name that is not found gives 2, a pattern without a match 18, and a missing directory
  // 3 for both. A file used as a directory, as in Harrow.DAT/X, also gives 3. Attributes decide
  // whether directories count: Door/SUB gives 0 with 63 but 2 with 0, and S* with 0 gives 18
  // because Sub is its only candidate.
  const Case cases[] = {
      {"Door/Harrow.DAT", kAllAttributes, 0},
      {"DOOR\\HARROW.DAT", kAllAttributes, 0},
      {"door/harrow.dat", kNormalFiles, 0},
      {"Door/NOTHERE.DAT", kAllAttributes, 2},
      {"Nowhere/HARROW.DAT", kAllAttributes, 3},
      {"Door/Harrow.DAT/X", kAllAttributes, 3},
      {"Door/*.DAT", kAllAttributes, 0},
      {"DOOR/H?RROW.*", kAllAttributes, 0},
      {"Door/README.*", kAllAttributes, 0},
      {"Door/*.*", kNormalFiles, 0},
      {"Door/*.TXT", kAllAttributes, 18},
      {"Nowhere/*.*", kAllAttributes, 3},
      {"Door/SUB", kAllAttributes, 0},
      {"Door/SUB", kNormalFiles, 2},
      {"Door/S*", kNormalFiles, 18},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindFirst(Name(c.tail), c.attributes), c.expected) << c.tail;
}

TEST_F(FindFirstTest, AcceptsATerminatingCodeZero) {
  EXPECT_EQ(FindFirst(Name("Door/HARROW.DAT") + std::string(1, '\0'), kAllAttributes), 0);
}

class LockWaitTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = std::string(testing::TempDir()) + "/lock_wait_" + std::to_string(getpid());
    // The file is opened twice on purpose. Classic fcntl locks belong to the process and would not
    // conflict here, so the expected EAGAIN needs locks that belong to the open file description.
    holder_ = open(path_.c_str(), O_RDWR | O_CREAT, 0600);
    waiter_ = open(path_.c_str(), O_RDWR);
    ASSERT_GE(holder_, 0);
    ASSERT_GE(waiter_, 0);
  }
  void TearDown() override {
    close(holder_);
    close(waiter_);
    unlink(path_.c_str());
    ResetSignalFlags();
    ClearSignalWake();
  }
  static struct flock WriteLock() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    return lock;
  }

  std::string path_;
  int holder_ = -1;
  int waiter_ = -1;
};

TEST_F(LockWaitTest, TakesAFreeLockAndGivesUpOnAConflictThatOutlastsTheLimit) {
  EXPECT_EQ(TakeLockWithin(holder_, WriteLock(), std::chrono::milliseconds(0)), 0);
  EXPECT_EQ(TakeLockWithin(waiter_, WriteLock(), std::chrono::milliseconds(0)), EAGAIN);
  EXPECT_EQ(TakeLockWithin(waiter_, WriteLock(), std::chrono::milliseconds(30)), EAGAIN);
  close(holder_);  // releases the lock
  // Opened again so that TearDown closes a valid descriptor.
  holder_ = open(path_.c_str(), O_RDWR);
  EXPECT_EQ(TakeLockWithin(waiter_, WriteLock(), std::chrono::milliseconds(0)), 0);
}

TEST_F(LockWaitTest, ATerminationRequestEndsTheWait) {
  // The handlers must be in place before the raise, since the default action of SIGTERM would end
  // the test process. The request is already pending when the wait starts, so the hour never has
  // to pass.
  InstallSignalHandlers();
  ASSERT_EQ(TakeLockWithin(holder_, WriteLock(), std::chrono::milliseconds(0)), 0);
  raise(SIGTERM);
  EXPECT_EQ(TakeLockWithin(waiter_, WriteLock(), std::chrono::hours(1)), EINTR);
}

TEST(DayOfWeek, SundayIsOneAndSaturdaySeven) {
  ManualClock clock;
  clock.Set(2026, 12, 20, 12, 0, 0);
  EXPECT_EQ(DayOfWeek(clock), 1);
  clock.Set(2026, 12, 26, 23, 59, 59);
  EXPECT_EQ(DayOfWeek(clock), 7);
}

TEST(ByteOperations, XorWithByte) {
  std::string text = "Ab\x01";
  XorWithByte(text, 0);
  EXPECT_EQ(text, "Ab\x01");
  // Each byte is inverted: 0x41 becomes 0xbe, 0x62 becomes 0x9d and 0x01 becomes 0xfe.
  XorWithByte(text, 255);
  EXPECT_EQ(text, "\xbe\x9d\xfe");
  std::string empty;
  XorWithByte(empty, 255);
  EXPECT_EQ(empty, "");
}

TEST(ByteOperations, CodeWithKey) {
  std::string text = "ABC";
  CodeWithKey(text, "k");
  const char k = 'k' ^ 0x80;
  EXPECT_EQ(text, std::string({static_cast<char>('A' ^ k), static_cast<char>('B' ^ k),
                               static_cast<char>('C' ^ k)}));
  CodeWithKey(text, "k");
  EXPECT_EQ(text, "ABC");

  std::string shortText = "xy";
  CodeWithKey(shortText, "abcdef");
  EXPECT_EQ(shortText, std::string({static_cast<char>('x' ^ 'a' ^ 0x80),
                                    static_cast<char>('y' ^ 'b' ^ 0x80)}));

  // The key repeats over the text: index 2 uses key byte 2 % 2 = 0, which is 'a', so 'L' becomes
  // 0x4c ^ 0x61 ^ 0x80 = 0xad. Both sides are cast because a signed char would hold that as a
  // negative number. A second pass with the same key restores the text.
  std::string longText = "HELLO";
  CodeWithKey(longText, "ab");
  EXPECT_EQ(static_cast<unsigned char>(longText[2]), static_cast<unsigned char>('L' ^ 'a' ^ 0x80));
  CodeWithKey(longText, "ab");
  EXPECT_EQ(longText, "HELLO");

  std::string unchanged = "same";
  CodeWithKey(unchanged, "");
  EXPECT_EQ(unchanged, "same");
}

TEST(ByteOperations, ReverseText) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {{"", ""},
                        {"a", "a"},
                        {"ab", "ba"},
                        {"abc", "cba"},
                        {std::string("a\0b", 3), std::string("b\0a", 3)}};
  // Each case is copied because ReverseText changes its argument in place. The case with a zero
  // byte gives its length, since a string built from the bare literal would stop at that byte.
  for (Case c : cases) {
    ReverseText(c.text);
    EXPECT_EQ(c.text, c.expected);
  }
}

}  // namespace
}  // namespace harrow
