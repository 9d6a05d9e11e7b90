/*
 * Checks the parsing of a mount table in the text form of /proc/self/mountinfo, the verdict on
 * whether a mount's locks stay local, and the choice of the mount that holds a file. Every table
 * here is built as text and goes through ParseMountTable, so the later two checks rest on the
 * parser as well.
 */
#include "services/mount_locks.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <string>

namespace harrow {
namespace {

// The leading IDs, root and mount options are the same in every line, so tests tell mounts apart
// only by what they pass in. The device is written "major:minor".
std::string Line(const std::string& device, const std::string& point, const std::string& type,
                 const std::string& source, const std::string& superOptions) {
  return "40 1 " + device + " / " + point + " rw,relatime shared:1 - " + type + " " + source + " " +
         superOptions + "\n";
}

const std::string kRoot = Line("8:1", "/", "ext4", "/dev/sda1", "rw,errors=remount-ro");

TEST(MountLocksTest, ReadsTheFieldsAroundTheOptionalOnesAndUndoesEscapes) {
  // The second line has two optional fields before the lone dash where kRoot has one, so type and
  // source cannot be found by counting columns from the left. Octal 040 is a blank and 134 a
  // backslash. The broken line adds no entry and does not stop the parse, which leaves two.
  const auto table = ParseMountTable(kRoot +
                                     "41 40 0:50 / /srv/bbs\\040share rw master:3 "
                                     "propagation_from:2 - nfs4 host:/ex\\134port rw,vers=4.2\n"
                                     "a broken line\n");
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].major, 0u);
  EXPECT_EQ(table[1].minor, 50u);
  EXPECT_EQ(table[1].mountPoint, "/srv/bbs share");
  EXPECT_EQ(table[1].type, "nfs4");
  EXPECT_EQ(table[1].source, "host:/ex\\port");
  EXPECT_EQ(table[1].superOptions, "rw,vers=4.2");
}

TEST(MountLocksTest, NamesOnlyMountsWhoseLocksStayOnThisMachine) {
  struct Case {
    std::string type, options;
    bool local;
  };
  const Case cases[] = {
      {"fuse.sshfs", "rw,user_id=1000", true},
      {"fuse", "rw", true},
      {"fuseblk", "rw", false},  // a local disk
      {"nfs", "rw,vers=3,nolock,proto=tcp", true},
      {"nfs", "rw,vers=3,local_lock=all", true},
      {"nfs4", "rw,vers=4.2,hard,local_lock=posix", true},
      {"nfs4", "rw,vers=4.2,hard,local_lock=none", false},  // every NFS mount says so
      {"nfs4", "rw,vers=4.2,local_lock=flock", false},      // the door's locks are fcntl locks
      {"ext4", "rw,nolock", false},
      {"tmpfs", "rw", false},
  };
  for (const Case& c : cases) {
    const auto table = ParseMountTable(Line("0:60", "/srv", c.type, "server:/bbs", c.options));
    ASSERT_EQ(table.size(), 1u);
    // An empty reason means the locks are not judged local.
    EXPECT_EQ(!LocalLockReason(table[0]).empty(), c.local) << c.type << " " << c.options;
  }
}

TEST(MountLocksTest, TheMountHoldingTheFileDecides) {
  const auto table =
      ParseMountTable(kRoot + Line("0:60", "/srv", "nfs4", "a:/", "local_lock=none") +
                      Line("0:61", "/srv/bbs", "fuse.sshfs", "b:/", "rw") +
                      Line("0:62", "/srv/bbsold", "ext4", "c", "rw") +
                      Line("0:63", "/srv/bbs", "nfs4", "d:/", "local_lock=none"));
  // No entry has this device, so the path alone must decide.
  const dev_t unknown = makedev(99, 99);
  // The deepest mount point that holds the path, the later of two equal
  // ones (it covers the earlier); a name that only begins alike is not held.
  EXPECT_EQ(MountHolding(table, "/srv/bbs/Harrow.DAT", unknown)->source, "d:/");
  // /srv/bbsold is followed here by "2" and not by a slash, so /srv is the deepest holder.
  EXPECT_EQ(MountHolding(table, "/srv/bbsold2/Harrow.DAT", unknown)->source, "a:/");
  EXPECT_EQ(MountHolding(table, "/home/Harrow.DAT", unknown)->source, "/dev/sda1");
  // The file's own device wins over a deeper mount point.
  EXPECT_EQ(MountHolding(table, "/srv/bbs/Harrow.DAT", makedev(0, 61))->source, "b:/");
  // Not even "/" holds a path that does not start at the root.
  EXPECT_EQ(MountHolding(table, "relative", unknown), nullptr);
}

}  // namespace
}  // namespace harrow
