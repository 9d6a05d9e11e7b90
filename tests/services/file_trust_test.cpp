#include "services/file_trust.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace harrow
