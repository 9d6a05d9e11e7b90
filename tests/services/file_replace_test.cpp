/*
 * Replaces files in a real directory, either in one call or step by step: Begin, any number of
 * writes, then Commit or Abandon. A replacement takes one of two routes, told apart by InPlace and
 * the inode: a temporary file renamed over the old one, or the old file rewritten where hard
 * links, another owner or a closed directory rule the rename out. The tests run inside a scratch
 * directory, so names are relative and a listing of "." shows whether a temporary file was left
 * behind.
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

// Uses lstat, so a symbolic link is reported as itself and not as its target; the check that a
// link survives depends on this. A failed call is recorded as a test failure and gives an all-zero
// status.
struct stat StatOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
  return status;
}

std::set<std::string> NamesHere() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.insert(entry.path().filename());
  return names;
}

// Each test enters the scratch directory and leaves it again. A test that changes the directory's
// mode sets it back to 0700 before it ends, since an ordinary user cannot remove files from a
// directory without write permission.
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
      // The group goes first: once the user id is given up, the process no longer has the right to
      // change its group.
      const bool dropped = setgid(kOtherGroup) == 0 && setuid(kOtherUser) == 0;
      // _exit ends the child without running the exit handlers or flushing the buffered output it
      // copied from the parent. A failed switch of user also gives 1, so the check can never pass
      // while still running as root.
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
  // Opens the directory to the other user, who has to create the file there when the test runs as
  // root.
  ASSERT_EQ(chmod(".", 0777), 0);
  // The mask decides the mode of a new file, and a forked child inherits it: 0666 without 022
  // gives the 0644 expected below. It is put back afterwards because it belongs to the whole
  // process.
  const mode_t mask = umask(022);
  AsOrdinaryUser([] { return ReplaceFileContents("BBSLIST.TXT", "new list\r\n") == 0; });
  umask(mask);
  chmod(".", 0700);
  EXPECT_EQ(ReadAll("BBSLIST.TXT"), "new list\r\n");
  EXPECT_EQ(StatOf("BBSLIST.TXT").st_mode & 07777, 0644u);
  EXPECT_EQ(NamesHere(), std::set<std::string>{"BBSLIST.TXT"});
}

// Replacing 5000 bytes by 5 shows that no tail of the old contents stays. The changed inode proves
// the rename, and since the new inode starts with a mode of its own, 0640 must have been carried
// over.
TEST_F(FileReplaceTest, AnOwnFileIsRenamedOverWithItsModeKept) {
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
  EXPECT_NE(StatOf("BBSLIST.TXT").st_ino, before);
  EXPECT_EQ(NamesHere(), std::set<std::string>{"BBSLIST.TXT"});
}

TEST_F(FileReplaceTest, TheTemporaryFileIsPrivateAndNamedUnpredictably) {
  WriteAll("BBSLIST.TXT", "old");
  std::set<std::string> temporaries;
  // The first temporary file is gone before the second run begins, so a fixed name would be free
  // again and turn up twice; two entries in the set mean that the names really differ.
  for (int run = 0; run < 2; ++run) {
    FileReplacement replacement("BBSLIST.TXT");
    ASSERT_EQ(replacement.Begin(), 0);
    for (const std::string& name : NamesHere()) {
      if (name == "BBSLIST.TXT") continue;
      temporaries.insert(name);
      EXPECT_EQ(StatOf(name).st_mode & 07777, 0600u) << name;
      EXPECT_TRUE(S_ISREG(StatOf(name).st_mode));
    }
    replacement.Abandon();
  }
  EXPECT_EQ(temporaries.size(), 2u) << "each replacement has a name of its own";
  EXPECT_EQ(NamesHere(), std::set<std::string>{"BBSLIST.TXT"});
  EXPECT_EQ(ReadAll("BBSLIST.TXT"), "old");
}

// For a symbolic link the file it points to is replaced and the link stays a link. A file with a
// second hard link must be rewritten in place: a rename would give only one name the new contents
// and leave area/ansi.txt with the old ones.
TEST_F(FileReplaceTest, LinksAreFollowedAndKept) {
  std::filesystem::create_directory("area");
  WriteAll("area/list.txt", "old");
  std::filesystem::create_symlink("area/list.txt", "BBSLIST.TXT");
  WriteAll("ANSI.TXT", "old");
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
  // substr cuts the last piece short when fewer than 1000 bytes remain.
  for (std::size_t at = 0; at < contents.size(); at += 1000)
    ASSERT_EQ(hard.Write(std::string_view(contents).substr(at, 1000)), 0);
  EXPECT_EQ(ReadAll("ANSI.TXT"), "old") << "nothing is written before the commit";
  ASSERT_EQ(hard.Commit(), 0);
  EXPECT_EQ(ReadAll("area/ansi.txt"), contents);
  EXPECT_EQ(StatOf("ANSI.TXT").st_ino, hardInode);
  EXPECT_EQ(StatOf("ANSI.TXT").st_nlink, 2u);

  // The link's target does not exist yet, but its directory does, so the file is created in area
  // and the link is kept.
  std::filesystem::create_symlink("area/new.txt", "NEW.TXT");
  EXPECT_EQ(ReplaceFileContents("NEW.TXT", "created where the link points"), 0);
  EXPECT_EQ(ReadAll("area/new.txt"), "created where the link points");
  EXPECT_EQ(std::set<std::string>(NamesHere()),
            (std::set<std::string>{"area", "BBSLIST.TXT", "ANSI.TXT", "NEW.TXT"}));
}

// A rename would put a new inode, owned by the writer, in the file's place. Writing into the old
// inode keeps owner, group and mode, and going from 300 bytes to 13 shows that the file is also
// cut to its new length.
TEST_F(FileReplaceTest, AFileOfAnotherOwnerIsRewrittenInPlaceWithOwnerGroupAndMode) {
  if (geteuid() != kRoot) GTEST_SKIP() << "giving a file to another user needs root";
  WriteAll("DOOR.SYS", std::string(300, 'o'));
  ASSERT_EQ(chown("DOOR.SYS", kOtherUser, kOtherGroup), 0);
  ASSERT_EQ(chmod("DOOR.SYS", 0660), 0);
  const ino_t before = StatOf("DOOR.SYS").st_ino;
  FileReplacement replacement("DOOR.SYS");
  ASSERT_EQ(replacement.Begin(), 0);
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
    // As root the check runs as the other user, who must own the file to be allowed to write it.
    ASSERT_EQ(chown("BBSLIST.TXT", kOtherUser, kOtherGroup), 0);
  }
  // Without write permission on the directory no temporary file can be created, which leaves only
  // the rewrite in place.
  ASSERT_EQ(chmod(".", 0555), 0);
  const ino_t before = StatOf("BBSLIST.TXT").st_ino;
  const auto check = [] {
    FileReplacement replacement("BBSLIST.TXT");
    return replacement.Begin() == 0 && replacement.InPlace() && replacement.Write("new") == 0 &&
           replacement.Commit() == 0;
  };
  AsOrdinaryUser(check);
  chmod(".", 0700);
  EXPECT_EQ(ReadAll("BBSLIST.TXT"), "new");
  EXPECT_EQ(StatOf("BBSLIST.TXT").st_ino, before);
  EXPECT_EQ(NamesHere(), std::set<std::string>{"BBSLIST.TXT"});
}

// The open directory would permit a rename over the read-only file, because renaming asks for
// rights on the directory alone. The replacement must therefore respect the file's own mode and
// answer EACCES.
TEST_F(FileReplaceTest, AFileWithoutTheRightToWriteIsNotWritten) {
  WriteAll("BBSLIST.TXT", "the sysop's own list");
  ASSERT_EQ(chmod("BBSLIST.TXT", 0444), 0);
  ASSERT_EQ(chmod(".", 0777), 0);
  const auto check = [] { return ReplaceFileContents("BBSLIST.TXT", "new") == EACCES; };
  AsOrdinaryUser(check);
  chmod(".", 0700);
  EXPECT_EQ(ReadAll("BBSLIST.TXT"), "the sysop's own list");
  EXPECT_EQ(NamesHere(), std::set<std::string>{"BBSLIST.TXT"});
}

// Errors come back as errno values: EISDIR when the name is a directory, ENOENT when the directory
// part is missing. Abandoning after a write leaves the old contents and no temporary file.
TEST_F(FileReplaceTest, FailuresAreReportedAndLeaveTheFileAsItWas) {
  std::filesystem::create_directory("BBSLIST.TXT");
  EXPECT_EQ(ReplaceFileContents("BBSLIST.TXT", "new"), EISDIR);
  EXPECT_EQ(ReplaceFileContents("NOSUCHDIR/BBSLIST.TXT", "new"), ENOENT);

  WriteAll("KEPT.TXT", "old");
  FileReplacement abandoned("KEPT.TXT");
  ASSERT_EQ(abandoned.Begin(), 0);
  ASSERT_EQ(abandoned.Write("half a list"), 0);
  abandoned.Abandon();
  EXPECT_EQ(ReadAll("KEPT.TXT"), "old");
  EXPECT_EQ(NamesHere(), (std::set<std::string>{"BBSLIST.TXT", "KEPT.TXT"}));
}

}  // namespace
}  // namespace harrow
