/*
 * Checks how a file's contents are replaced, through the Begin, Write and Commit steps of
 * FileReplacement or in one call of ReplaceFileContents, which returns 0 or an errno value. The
 * tests tell a rename from a rewrite in place by the inode number, and look for leftovers by
 * listing the directory. Each test works with relative names inside its own scratch directory.
 * Checks that depend on permissions or ownership run in a forked child that has given up root,
 * while the parent prepares the files and examines the result. Tests that need files of several
 * users are skipped without root.
 */
#include "services/file_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "support/scratch_directory.h"

namespace harrow {
namespace {

constexpr uid_t kOtherUser = 65534;  // any uid that is not the test's; no account needed
constexpr gid_t kOtherGroup = 65534;
constexpr uid_t kRoot = 0;

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Uses lstat, so a symbolic link is described itself and not its target; the link tests depend on
// that. On failure the test is marked as failed and a zeroed record is returned.
struct stat StatOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Hidden names are listed too, which is what lets the tests notice a leftover temporary file
// beginning with a dot. Subdirectories appear by name but are not searched.
std::set<std::string> NamesHere() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.insert(entry.path().filename());
  return names;
}

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override { scratch_.Enter("harrow-replace-"); }
  void TearDown() override { scratch_.Leave(); }

  // Runs the check as another user in a child process (the tests may run as
  // root, whom no permission stops); the child's failures are reported as
  // its exit status.
  static void AsOtherUser(const std::function<bool()>& check) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group has to go first: once the user id is no longer root's, the process may not
      // change to this group.
      const bool dropped = setgid(kOtherGroup) == 0 && setuid(kOtherUser) == 0;
      // _exit ends the child without running the exit handlers or flushing the stdio buffers it
      // copied from the parent. An EXPECT that fails inside the check would be recorded only in
      // the child's memory, so the check must return its verdict as a bool.
      _exit(dropped && check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // Runs the check as a user whom permissions stop: the test's own user, or
  // another one when the test runs as root.
  static void AsOrdinaryUser(const std::function<bool()>& check) {
    if (geteuid() == kRoot) {
      AsOtherUser(check);
    } else {
      EXPECT_TRUE(check());
    }
  }

  testing::ScratchDirectory scratch_;
};

// Also for a door that does not run as root: a file that is not there yet
// has no owner that renaming could change.
TEST_F(FileReplaceTest, ANewFileIsCreatedAndNothingElseIsLeft) {
  // Opens the scratch directory so that the other user can create a file in it when the test runs
  // as root.
  ASSERT_EQ(chmod(".", 0777), 0);
  // The child inherits this mask. With 022 taken away, a mode of 0666 becomes the 0644 expected
  // below, whatever mask the test was started with.
  const mode_t mask = umask(022);
  AsOrdinaryUser([] { return ReplaceFileContents("BBSLIST.TXT", "new list\r\n") == 0; });
  umask(mask);
  chmod(".", 0700);
  EXPECT_EQ(ReadAll("BBSLIST.TXT"), "new list\r\n");
  EXPECT_EQ(StatOf("BBSLIST.TXT").st_mode & 07777, 0644u);
  EXPECT_EQ(NamesHere(), std::set<std::string>{"BBSLIST.TXT"});
}

TEST_F(FileReplaceTest, AnOwnFileIsRenamedOverWithItsModeKept) {
  // The old contents are much longer than the new ones, so a tail left behind would show up in the
  // final comparison.
  WriteAll("BBSLIST.TXT", std::string(5000, 'x'));
  chmod("BBSLIST.TXT", 0640);
  const ino_t before = StatOf("BBSLIST.TXT").st_ino;
  FileReplacement replacement("BBSLIST.TXT");
  ASSERT_EQ(replacement.Begin(), 0);
  EXPECT_FALSE(replacement.InPlace());
  ASSERT_EQ(replacement.Write("short"), 0);
  EXPECT_EQ(ReadAll("BBSLIST.TXT"), std::string(5000, 'x')) << "readers see the old list meanwhile";
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(ReadAll("BBSLIST.TXT"), "short");
  EXPECT_EQ(StatOf("BBSLIST.TXT").st_mode & 07777, 0640u);
  // A different inode shows that a new file took over the name, while the mode was carried over
  // from the old one.
  EXPECT_NE(StatOf("BBSLIST.TXT").st_ino, before);
  EXPECT_EQ(NamesHere(), std::set<std::string>{"BBSLIST.TXT"});
}

// The new contents are in a file without a name until the commit: a door
// killed meanwhile leaves nothing. What a killed door left under the named
// pattern is removed when the door's user owns it, and nothing else is.
TEST_F(FileReplaceTest, TemporaryFilesNeverOutliveTheReplacement) {
  WriteAll("BBSLIST.TXT", "old");
  const std::string stale = ".BBSLIST.TXT.AbCdEfGhIjK0";
  WriteAll(stale, "left by a killed door");
  // Near misses that must survive: a suffix that is too short, one with a character outside the
  // pattern, and one for another list. The last name fits the pattern but belongs to another user.
  const std::set<std::string> kept = {".BBSLIST.TXT.short", ".BBSLIST.TXT.AbCdEfGhIjK-",
                                      ".ANSI.TXT.AbCdEfGhIjK0", ".BBSLIST.TXT.ZZZZZZZZZZZ1"};
  for (const std::string& name : kept) WriteAll(name, "not a stale list of this door's");
  // The name fits the pattern too, but it is a directory, so it must stay.
  std::filesystem::create_directory(".BBSLIST.TXT.ZZZZZZZZZZZ2");
  std::set<std::string> before = kept;
  before.insert({"BBSLIST.TXT", ".BBSLIST.TXT.ZZZZZZZZZZZ2"});
  // Only root can give a file away. Without root the file would belong to the test's own user and
  // be rightly removed as stale, so it is taken out of both the directory and the expectation.
  if (geteuid() == kRoot) {
    ASSERT_EQ(chown(".BBSLIST.TXT.ZZZZZZZZZZZ1", kOtherUser, kOtherGroup), 0);
  } else {
    before.erase(".BBSLIST.TXT.ZZZZZZZZZZZ1");
    std::filesystem::remove(".BBSLIST.TXT.ZZZZZZZZZZZ1");
  }

  FileReplacement replacement("BBSLIST.TXT");
  ASSERT_EQ(replacement.Begin(), 0);
  ASSERT_EQ(replacement.Write("new"), 0);
  EXPECT_EQ(NamesHere(), before) << "the stale file is gone and the new one has no name yet";
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(NamesHere(), before);
  EXPECT_EQ(ReadAll("BBSLIST.TXT"), "new");
}

TEST_F(FileReplaceTest, LinksAreFollowedAndKept) {
  std::filesystem::create_directory("area");
  WriteAll("area/list.txt", "old");
  std::filesystem::create_symlink("area/list.txt", "BBSLIST.TXT");
  WriteAll("ANSI.TXT", "old");
  // A rename over ANSI.TXT would separate it from area/ansi.txt, which would keep the old
  // contents. The file must therefore be rewritten in place, which the unchanged inode and the
  // link count of 2 confirm.
  std::filesystem::create_hard_link("ANSI.TXT", "area/ansi.txt");
  const ino_t hardInode = StatOf("ANSI.TXT").st_ino;

  EXPECT_EQ(ReplaceFileContents("BBSLIST.TXT", "through the link"), 0);
  EXPECT_TRUE(S_ISLNK(StatOf("BBSLIST.TXT").st_mode));
  EXPECT_EQ(ReadAll("area/list.txt"), "through the link");

  // Contents of several hundred kilobytes, written in many pieces.
  std::string contents;
  for (int line = 0; contents.size() < 300000; ++line) contents += std::to_string(line) + "\r\n";
  FileReplacement hard("ANSI.TXT");
  ASSERT_EQ(hard.Begin(), 0);
  EXPECT_TRUE(hard.InPlace());
  // Pieces of 1000 bytes; substr shortens the last one when fewer bytes remain.
  for (std::size_t at = 0; at < contents.size(); at += 1000)
    ASSERT_EQ(hard.Write(std::string_view(contents).substr(at, 1000)), 0);
  EXPECT_EQ(ReadAll("ANSI.TXT"), "old") << "nothing is written before the commit";
  ASSERT_EQ(hard.Commit(), 0);
  EXPECT_EQ(ReadAll("area/ansi.txt"), contents);
  EXPECT_EQ(StatOf("ANSI.TXT").st_ino, hardInode);
  EXPECT_EQ(StatOf("ANSI.TXT").st_nlink, 2u);

  // The target does not exist yet, so the link dangles. The new file has to appear at
  // area/new.txt, with the link itself left alone.
  std::filesystem::create_symlink("area/new.txt", "NEW.TXT");
  EXPECT_EQ(ReplaceFileContents("NEW.TXT", "created where the link points"), 0);
  EXPECT_EQ(ReadAll("area/new.txt"), "created where the link points");
  EXPECT_EQ(std::set<std::string>(NamesHere()),
            (std::set<std::string>{"area", "BBSLIST.TXT", "ANSI.TXT", "NEW.TXT"}));
}

// A door run as kOtherUser replaces "shared/BBSLIST.TXT", where shared is
// open to others and the name is a link to the door user's secret. Whether
// the link is followed depends on whose the link is and whose the
// directory; a refused link leaves the secret and the link as they were.
TEST_F(FileReplaceTest, OnlyLinksOfTheDoorsUserRootOrTheDirectorysOwnerAreFollowed) {
  if (geteuid() != kRoot) GTEST_SKIP() << "links of several users need root";
  constexpr uid_t kPlanter = 4242;
  struct Case {
    const char* what;
    mode_t directoryMode;
    uid_t directoryOwner;
    uid_t linkOwner;
    bool symbolic;
    bool followed;
  };
  // In the first row the directory is 0777 and root's, and the link belongs to 4242, who is
  // neither the door's user, root nor the directory's owner, so the answer is EPERM. With mode
  // 0755 and the door's user as owner the same link is followed, because no one else but root
  // could have put it there.
  const Case cases[] = {
      {"another user's link in a directory open to all", 0777, kRoot, kPlanter, true, false},
      {"the same in a sticky directory", 01777, kRoot, kPlanter, true, false},
      {"a link in a directory its group may write", 0775, kRoot, kPlanter, true, false},
      {"the door user's own link", 0777, kRoot, kOtherUser, true, true},
      {"root's link", 0777, kRoot, kRoot, true, true},
      {"the link of the directory's owner", 0777, kPlanter, kPlanter, true, true},
      {"a link in a directory nobody else may write", 0755, kOtherUser, kPlanter, true, true},
      {"another user's file under a second name", 0777, kRoot, kPlanter, false, false},
      {"the door user's file under a second name", 0777, kRoot, kOtherUser, false, true},
  };
  // Lets the other user pass through the scratch directory to shared and private.
  ASSERT_EQ(chmod(".", 0755), 0);
  for (const Case& c : cases) {
    std::filesystem::remove_all("shared");
    std::filesystem::remove_all("private");
    std::filesystem::create_directory("shared");
    std::filesystem::create_directory("private");
    WriteAll("private/secret", "the door user's secret");
    ASSERT_EQ(chown("private", kOtherUser, kOtherGroup), 0);
    // Anyone may write the secret, so file permissions cannot be what stops the door. A refusal
    // has to come from the ownership rule, and shows as EPERM and not EACCES.
    ASSERT_EQ(chmod("private/secret", 0666), 0);
    // A hard link has no owner of its own, since both names share one inode. For those cases the
    // file itself is given to linkOwner; for symbolic links it stays with the door's user.
    ASSERT_EQ(chown("private/secret", c.symbolic ? kOtherUser : c.linkOwner, kOtherGroup), 0);
    if (c.symbolic) {
      std::filesystem::create_symlink("../private/secret", "shared/BBSLIST.TXT");
      // lchown changes the link; chown would follow it and change the secret's owner.
      ASSERT_EQ(lchown("shared/BBSLIST.TXT", c.linkOwner, kOtherGroup), 0);
    } else {
      std::filesystem::create_hard_link("private/secret", "shared/BBSLIST.TXT");
    }
    ASSERT_EQ(chown("shared", c.directoryOwner, kOtherGroup), 0);
    ASSERT_EQ(chmod("shared", c.directoryMode), 0);
    const int expected = c.followed ? 0 : EPERM;
    AsOtherUser(
        [expected] { return ReplaceFileContents("shared/BBSLIST.TXT", "list") == expected; });
    // Reading the original name covers both kinds of link: a followed hard link must be rewritten
    // in place for the new text to show up here.
    EXPECT_EQ(ReadAll("private/secret"), c.followed ? "list" : "the door user's secret") << c.what;
    EXPECT_EQ(S_ISLNK(StatOf("shared/BBSLIST.TXT").st_mode), c.symbolic) << c.what;
  }
}

// A door run as kOtherUser writes back "shared/DOOR.SYS" after another
// user swapped in a file of their own, ready for anyone to read: in a
// directory others may write, only a file of the door's user, root or the
// directory's owner is written, so the caller's record goes to nobody else.
TEST_F(FileReplaceTest, OnlyFilesOfTheDoorsUserRootOrTheDirectorysOwnerAreWritten) {
  if (geteuid() != kRoot) GTEST_SKIP() << "files of several users need root";
  constexpr uid_t kPlanter = 4242;
  constexpr const char* kPlanted = "the planter's file";
  struct Case {
    const char* what;
    mode_t directoryMode;
    uid_t directoryOwner;
    uid_t fileOwner;
    bool written;
  };
  const Case cases[] = {
      {"another user's file in a directory open to all", 0777, kRoot, kPlanter, false},
      {"the same in a sticky directory", 01777, kRoot, kPlanter, false},
      {"another user's file in a directory its group may write", 0775, kRoot, kPlanter, false},
      {"root's file", 0777, kRoot, kRoot, true},
      {"the file of the directory's owner", 0777, kPlanter, kPlanter, true},
      {"another user's file in a directory nobody else may write", 0755, kOtherUser, kPlanter,
       true},
  };
  ASSERT_EQ(chmod(".", 0755), 0);
  for (const Case& c : cases) {
    std::filesystem::remove_all("shared");
    std::filesystem::create_directory("shared");
    WriteAll("shared/DOOR.SYS", kPlanted);
    // Writable by everyone, so that a refusal comes from the ownership rule and not from the
    // file's mode.
    ASSERT_EQ(chmod("shared/DOOR.SYS", 0666), 0);
    ASSERT_EQ(chown("shared/DOOR.SYS", c.fileOwner, kOtherGroup), 0);
    ASSERT_EQ(chown("shared", c.directoryOwner, kOtherGroup), 0);
    ASSERT_EQ(chmod("shared", c.directoryMode), 0);
    const int expected = c.written ? 0 : EPERM;
    AsOtherUser(
        [expected] { return ReplaceFileContents("shared/DOOR.SYS", "caller record") == expected; });
    EXPECT_EQ(ReadAll("shared/DOOR.SYS"), c.written ? "caller record" : kPlanted) << c.what;
    // The owner stays the same in the written cases too: the door cannot give files away, so a
    // file it had renamed into place would belong to kOtherUser instead.
    EXPECT_EQ(StatOf("shared/DOOR.SYS").st_uid, c.fileOwner) << c.what;
  }
}

// A planted link above the file leads the door no further than one at the
// file itself.
TEST_F(FileReplaceTest, APlantedLinkToADirectoryIsNotFollowed) {
  if (geteuid() != kRoot) GTEST_SKIP() << "links of several users need root";
  ASSERT_EQ(chmod(".", 0755), 0);
  std::filesystem::create_directories("shared");
  std::filesystem::create_directories("private");
  WriteAll("private/BBSLIST.TXT", "the door user's file");
  // The door's user owns both the target directory and the file, so nothing there would prevent
  // the write. Only the owner of the link shared/files, 4242 in a directory open to all, can lead
  // to EPERM.
  ASSERT_EQ(chown("private", kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(chown("private/BBSLIST.TXT", kOtherUser, kOtherGroup), 0);
  std::filesystem::create_directory_symlink("../private", "shared/files");
  ASSERT_EQ(lchown("shared/files", 4242, 4242), 0);
  ASSERT_EQ(chmod("shared", 0777), 0);
  AsOtherUser([] { return ReplaceFileContents("shared/files/BBSLIST.TXT", "list") == EPERM; });
  EXPECT_EQ(ReadAll("private/BBSLIST.TXT"), "the door user's file");
}

TEST_F(FileReplaceTest, AFileOfAnotherOwnerIsRewrittenInPlaceWithOwnerGroupAndMode) {
  if (geteuid() != kRoot) GTEST_SKIP() << "giving a file to another user needs root";
  // 300 old bytes against 13 new ones: the rewrite must also cut the file down to its new length.
  WriteAll("DOOR.SYS", std::string(300, 'o'));
  ASSERT_EQ(chown("DOOR.SYS", kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(chmod("DOOR.SYS", 0660), 0);
  const ino_t before = StatOf("DOOR.SYS").st_ino;
  FileReplacement replacement("DOOR.SYS");
  ASSERT_EQ(replacement.Begin(), 0);
  // The file belongs to a user other than the one running the test, so it is rewritten and not
  // renamed over. That keeps the inode, and with it the owner and group.
  EXPECT_TRUE(replacement.InPlace());
  ASSERT_EQ(replacement.Write("new drop file"), 0);
  ASSERT_EQ(replacement.Commit(), 0);
  const struct stat after = StatOf("DOOR.SYS");
  EXPECT_EQ(ReadAll("DOOR.SYS"), "new drop file");
  EXPECT_EQ(after.st_ino, before);
  EXPECT_EQ(after.st_uid, kOtherUser);
  EXPECT_EQ(after.st_gid, kOtherGroup);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
  EXPECT_EQ(NamesHere(), std::set<std::string>{"DOOR.SYS"});
}

TEST_F(FileReplaceTest, ADirectoryThatRefusesNewFilesGetsTheFileRewrittenInPlace) {
  WriteAll("BBSLIST.TXT", "old list that is longer");
  const bool root = geteuid() == kRoot;
  if (root) {
    // As root the check runs in a child as kOtherUser, who must own the file to be able to write
    // it.
    ASSERT_EQ(chown("BBSLIST.TXT", kOtherUser, kOtherGroup), 0);
  }
  // Without write permission on the directory neither a temporary file nor a rename is possible,
  // though the file itself can still be opened for writing.
  ASSERT_EQ(chmod(".", 0555), 0);
  const ino_t before = StatOf("BBSLIST.TXT").st_ino;
  // The steps stop at the first failure and yield one bool, the only result that can come back
  // from the child.
  const auto check = [] {
    FileReplacement replacement("BBSLIST.TXT");
    return replacement.Begin() == 0 && replacement.InPlace() && replacement.Write("new") == 0 &&
           replacement.Commit() == 0;
  };
  AsOrdinaryUser(check);
  // Makes the directory writable again for the cleanup.
  chmod(".", 0700);
  EXPECT_EQ(ReadAll("BBSLIST.TXT"), "new");
  EXPECT_EQ(StatOf("BBSLIST.TXT").st_ino, before);
  EXPECT_EQ(NamesHere(), std::set<std::string>{"BBSLIST.TXT"});
}

TEST_F(FileReplaceTest, AFileWithoutTheRightToWriteIsNotWritten) {
  WriteAll("BBSLIST.TXT", "the sysop's own list");
  ASSERT_EQ(chmod("BBSLIST.TXT", 0444), 0);
  // The open directory would permit a rename over the read-only file. The expected EACCES shows
  // that the file's own write permission counts as well.
  ASSERT_EQ(chmod(".", 0777), 0);
  const auto check = [] { return ReplaceFileContents("BBSLIST.TXT", "new") == EACCES; };
  AsOrdinaryUser(check);
  chmod(".", 0700);
  EXPECT_EQ(ReadAll("BBSLIST.TXT"), "the sysop's own list");
  EXPECT_EQ(NamesHere(), std::set<std::string>{"BBSLIST.TXT"});
}

TEST_F(FileReplaceTest, FailuresAreReportedAndLeaveTheFileAsItWas) {
  // A directory already holds the name, which gives EISDIR; a missing parent directory gives
  // ENOENT.
  std::filesystem::create_directory("BBSLIST.TXT");
  EXPECT_EQ(ReplaceFileContents("BBSLIST.TXT", "new"), EISDIR);
  EXPECT_EQ(ReplaceFileContents("NOSUCHDIR/BBSLIST.TXT", "new"), ENOENT);

  WriteAll("KEPT.TXT", "old");
  FileReplacement abandoned("KEPT.TXT");
  ASSERT_EQ(abandoned.Begin(), 0);
  ASSERT_EQ(abandoned.Write("half a list"), 0);
  // Giving up after a partial write must leave the old contents and no extra name in the
  // directory.
  abandoned.Abandon();
  EXPECT_EQ(ReadAll("KEPT.TXT"), "old");
  EXPECT_EQ(NamesHere(), (std::set<std::string>{"BBSLIST.TXT", "KEPT.TXT"}));
}

}  // namespace
}  // namespace harrow
