#include "services/file_trust.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/scratch_directory.h"

namespace harrow {
namespace {

constexpr uid_t kDoorUser = 1001;
constexpr uid_t kStranger = 1002;
constexpr uid_t kRoot = 0;

struct stat Entry(uid_t owner, mode_t mode) {
  struct stat status {};
  status.st_uid = owner;
  status.st_mode = mode;
  return status;
}

// A door directory every user may write ("door") beside a directory of
// victims holding "victims/secret".
bool EnterSharedDoorDirectory(testing::ScratchDirectory& scratch) {
  scratch.Enter("harrow-trust-");
  std::filesystem::create_directories("door");
  std::filesystem::create_directories("victims");
  std::ofstream("victims/secret") << "secret";
  return chmod("door", 0777) == 0;
}

std::string SecretNow() {
  std::ifstream secret("victims/secret");
  return std::string(std::istreambuf_iterator<char>(secret), {});
}

TEST(FileTrust, OthersMayWriteADirectoryOpenToThemOrOwnedByThem) {
  struct Case {
    uid_t owner;
    mode_t mode;
    bool others;
  };
  const Case cases[] = {{kDoorUser, 0755, false}, {kRoot, 0755, false},    {kDoorUser, 0775, true},
                        {kDoorUser, 0757, true},  {kRoot, 01777, true},    {kStranger, 0755, true},
                        {kStranger, 0700, true},  {kDoorUser, 0700, false}};
  for (const Case& c : cases)
    EXPECT_EQ(OthersMayWrite(Entry(c.owner, S_IFDIR | c.mode), kDoorUser), c.others)
        << c.owner << " " << std::oct << c.mode;
}

TEST(FileTrust, LinksAndSecondNamesInADirectoryOthersMayWrite) {
  const struct stat shared = Entry(kRoot, S_IFDIR | 01777);
  const struct stat strangers = Entry(kStranger, S_IFDIR | 0755);
  const struct stat own = Entry(kDoorUser, S_IFDIR | 0755);
  EXPECT_TRUE(LinkTrusted(shared, Entry(kDoorUser, S_IFLNK), kDoorUser));
  EXPECT_TRUE(LinkTrusted(shared, Entry(kRoot, S_IFLNK), kDoorUser));
  EXPECT_FALSE(LinkTrusted(shared, Entry(kStranger, S_IFLNK), kDoorUser));
  EXPECT_TRUE(LinkTrusted(strangers, Entry(kStranger, S_IFLNK), kDoorUser));
  EXPECT_TRUE(LinkTrusted(own, Entry(kStranger, S_IFLNK), kDoorUser));

  EXPECT_TRUE(HardLinkTrusted(shared, Entry(kDoorUser, S_IFREG), kDoorUser));
  EXPECT_FALSE(HardLinkTrusted(shared, Entry(kRoot, S_IFREG), kDoorUser));
  EXPECT_FALSE(HardLinkTrusted(strangers, Entry(kStranger, S_IFREG), kDoorUser));
  EXPECT_TRUE(HardLinkTrusted(own, Entry(kStranger, S_IFREG), kDoorUser));
}

// The error log in a door directory others may write: a link another user
// planted there is refused at any step of the path, the door user's own is
// followed, and a new file is made where none is.
TEST(FileTrust, OpenTrustedFollowsOnlyTrustedLinks) {
  if (geteuid() != kRoot) GTEST_SKIP() << "links of several users need root";
  testing::ScratchDirectory scratch;
  ASSERT_TRUE(EnterSharedDoorDirectory(scratch));
  const auto plant = [](const char* target, const char* link, uid_t owner) {
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
    return lchown(link, owner, owner) == 0;
  };
  constexpr int kAppend = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC;
  struct Case {
    const char* path;
    uid_t linkOwner;
    int expected;
  } cases[] = {{"door/BBSERROR.LOG", kStranger, EPERM},
               {"door/BBSERROR.LOG", kDoorUser, 0},
               {"door/sub/BBSERROR.LOG", kStranger, EPERM},
               {"door/NEW.LOG", kStranger, 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(plant("../victims/secret", "door/BBSERROR.LOG", c.linkOwner));
    ASSERT_TRUE(plant("../victims", "door/sub", c.linkOwner));
    UniqueFd opened;
    std::string refusal;
    EXPECT_EQ(OpenTrusted(c.path, kAppend, 0600, kDoorUser, opened, refusal), c.expected) << c.path;
    EXPECT_EQ(opened.IsOpen(), c.expected == 0) << c.path;
    EXPECT_EQ(refusal.find("belongs to uid 1002") != std::string::npos, c.expected == EPERM)
        << refusal;
  }
  EXPECT_EQ(SecretNow(), "secret");
  EXPECT_TRUE(std::filesystem::exists("door/NEW.LOG"));
  scratch.Leave();
}

// An emptying open of another user's file with a second name in a
// directory others may write leaves its bytes: the test comes before the
// emptying.
TEST(FileTrust, ARefusedSecondNameIsNotEmptied) {
  if (geteuid() != kRoot) GTEST_SKIP() << "another user's file needs root";
  testing::ScratchDirectory scratch;
  ASSERT_TRUE(EnterSharedDoorDirectory(scratch));
  std::filesystem::create_hard_link("victims/secret", "door/LK40.BSV");
  UniqueFd opened;
  std::string refusal;
  EXPECT_EQ(OpenTrusted("door/LK40.BSV", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644, kDoorUser,
                        opened, refusal),
            EPERM);
  EXPECT_NE(refusal.find("has another name as well"), std::string::npos) << refusal;
  EXPECT_EQ(SecretNow(), "secret");
  scratch.Leave();
}

// A pipe planted under a file's name is refused at once, for reading and
// for writing, instead of holding the door until someone opens its other end.
TEST(FileTrust, APlantedPipeIsRefusedWithoutWaiting) {
  testing::ScratchDirectory scratch;
  ASSERT_TRUE(EnterSharedDoorDirectory(scratch));
  ASSERT_EQ(mkfifo("door/DOOR.SYS", 0666), 0);
  for (const int flags : {O_RDONLY | O_CLOEXEC, O_RDWR | O_CLOEXEC}) {
    UniqueFd opened;
    std::string refusal;
    EXPECT_EQ(OpenTrusted("door/DOOR.SYS", flags, 0, geteuid(), opened, refusal), EPERM);
    EXPECT_FALSE(opened.IsOpen());
    EXPECT_NE(refusal.find("not a file"), std::string::npos) << refusal;
  }
  UniqueFd opened;
  std::string refusal;
  EXPECT_NE(OpenTrusted("door/DOOR.SYS", O_WRONLY | O_CLOEXEC, 0, geteuid(), opened, refusal), 0);
  EXPECT_FALSE(opened.IsOpen());
  scratch.Leave();
}

// A file opened without waiting is handed back blocking, as it was asked for.
TEST(FileTrust, AFileIsHandedBackAsItWasAskedFor) {
  testing::ScratchDirectory scratch;
  ASSERT_TRUE(EnterSharedDoorDirectory(scratch));
  std::ofstream("door/DOOR.SYS") << "caller";
  UniqueFd opened;
  std::string refusal;
  ASSERT_EQ(OpenTrusted("door/DOOR.SYS", O_RDONLY | O_CLOEXEC, 0, geteuid(), opened, refusal), 0);
  EXPECT_EQ(fcntl(opened.Get(), F_GETFL) & O_NONBLOCK, 0);
  scratch.Leave();
}

}  // namespace
}  // namespace harrow
