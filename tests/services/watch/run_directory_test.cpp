/*
 * Exercises, on real directories, links and sockets under a scratch base, how the directory
 * holding the doors' sockets is made, refused, located and read. Most tests spoil or prepare a
 * place by hand, call PrepareRunDirectory, OpenWatchedDirectory or OpenTrustedDirectory on it, and
 * look for a fragment of the problem text, so rewording those messages can break them. An empty
 * problem means success or nothing to report. Cases that give entries to another user need root
 * and are skipped otherwise. The remaining tests pin the environment variables and socket names
 * through which a door and its watchers find each other.
 */
#include "services/watch/run_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/watch/watch_test_support.h"

namespace harrow {
namespace {

using testing::ScratchRunDirectory;

// Plays somebody else in the tests that run as root. It only has to differ from 0, since chown
// takes a bare number with no account behind it.
constexpr uid_t kUnusedUid = 65534;

// What OpenWatchedDirectory returns is a temporary that is gone when this returns, so callers keep
// only the answer and the text in problem.
bool Watchable(const std::string& path, uid_t owner, std::string& problem) {
  return OpenWatchedDirectory(path, owner, problem).IsOpen();
}

// Looks at the entry itself, not at a link's target. The mask drops the file type and keeps
// permission, setuid, setgid and sticky bits, so a directory of 040700 gives 0700.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Sets or clears an environment variable for one test and puts it back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Copied at once, since setenv and unsetenv may invalidate the pointer that getenv gave.
    if (old != nullptr) saved_ = old;
    // Null removes the variable, while "" sets it to empty; the place-finding test needs both.
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  // An empty saved_ means the variable was not set before, so it is removed again. One that was
  // set to "" is put back as "".
  ~ScopedVariable() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as a pointer, so the name must outlive the object; the tests pass constants.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(RunDirectoryTest, IsMadeForTheOwnerAlone) {
  ScratchRunDirectory scratch;
  EXPECT_EQ(PrepareRunDirectory(scratch.Run()), "");
  EXPECT_EQ(ModeOf(scratch.Run()), 0700u);
  // A second door on another node finds it ready.
  EXPECT_EQ(PrepareRunDirectory(scratch.Run()), "");
  std::string problem;
  EXPECT_TRUE(Watchable(scratch.Run(), geteuid(), problem)) << problem;
  // A run directory that is not there is no fault, only nothing to watch.
  EXPECT_FALSE(Watchable(scratch.Run() + "/missing", geteuid(), problem));
  // A closed result alone does not tell an absent directory from a refused one. The empty text
  // does.
  EXPECT_EQ(problem, "");
}

// A refusal must not repair anything: a 0755 directory stays 0755, and no run directory appears
// under a parent that was turned down.
TEST(RunDirectoryTest, UnsafePlacesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(const ScratchRunDirectory&)> make;
    const char* reason;
  };
  // chmod sets its mode exactly, but mkdir's is cut by the umask, so the first case needs one such
  // as 022 that leaves some group or other bits standing.
  const std::vector<Case> cases = {
      {"open to others", [](const auto& s) { mkdir(s.Run().c_str(), 0755); }, "open to other"},
      {"a file", [](const auto& s) { std::ofstream(s.Run()) << "x"; }, "not a directory"},
      {"in a parent others may change", [](const auto& s) { chmod(s.Base().c_str(), 0777); },
       "others may change"},
      {"with no parent", [](const auto& s) { rmdir(s.Base().c_str()); }, "cannot reach"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchRunDirectory scratch;
    c.make(scratch);
    struct stat before {};
    // The first two cases leave an entry at Run(), the last two leave none. The mode can be
    // compared only where there was one.
    const bool existed = lstat(scratch.Run().c_str(), &before) == 0;
    const std::string problem = PrepareRunDirectory(scratch.Run());
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    struct stat after {};
    EXPECT_EQ(lstat(scratch.Run().c_str(), &after) == 0, existed);
    if (existed) {
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
  }
}

TEST(RunDirectoryTest, AnotherUsersDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  ScratchRunDirectory scratch;
  ASSERT_EQ(mkdir(scratch.Run().c_str(), 0700), 0);
  // The mode stays a correct 0700, so the owner is the one thing left to refuse.
  ASSERT_EQ(chown(scratch.Run().c_str(), kUnusedUid, kUnusedUid), 0);
  EXPECT_NE(PrepareRunDirectory(scratch.Run()).find("another user"), std::string::npos);
  // A watcher trusts the directory only for the user who owns it.
  std::string problem;
  // The uid handed in decides, not the uid of the process: the same directory is refused for root
  // here and accepted for kUnusedUid below, which root can open despite mode 0700.
  EXPECT_FALSE(Watchable(scratch.Run(), geteuid(), problem));
  EXPECT_NE(problem.find("another user"), std::string::npos) << problem;
  EXPECT_TRUE(Watchable(scratch.Run(), kUnusedUid, problem)) << problem;
}

// Links and directories on the way to the run directory, made by the door's
// user (root here), by root for another user's door, or by somebody else.
TEST(RunDirectoryTest, PathIsFollowedOnlyThroughWhatTheTrustedUserOrRootOwns) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links and directories away";
  struct Case {
    const char* name;
    // Makes the way to Base()/real/run as the test wants it and names the
    // path to open.
    std::function<std::string(const ScratchRunDirectory&)> make;
    // Passed to OpenTrustedDirectory and also made owner of the run directory itself, so a refusal
    // can come only from the way there.
    uid_t trusted;
    const char* refusal;  // nullptr: reached
  };
  // lchown gives away the link itself, where chown would follow it and change real. The path
  // returned, Base()/via/run, leads to Base()/real/run.
  const auto link = [](const ScratchRunDirectory& s, uid_t owner) {
    const std::string path = s.Base() + "/via";
    EXPECT_EQ(symlink((s.Base() + "/real").c_str(), path.c_str()), 0);
    EXPECT_EQ(lchown(path.c_str(), owner, owner), 0);
    return path + "/run";
  };
  // Under root geteuid() is 0, so the first two cases have the same root-owned link and differ
  // only in the trusted uid, 0 and then kUnusedUid. The third turns this round: a link of
  // kUnusedUid with 0 trusted.
  const std::vector<Case> cases = {
      {"a link of the door's user", [&](const auto& s) { return link(s, geteuid()); }, geteuid(),
       nullptr},
      {"a link of root, for another user", [&](const auto& s) { return link(s, 0); }, kUnusedUid,
       nullptr},
      {"a link of another user", [&](const auto& s) { return link(s, kUnusedUid); }, geteuid(),
       "passes through the link"},
      {"a directory of another user",
       [](const auto& s) {
         EXPECT_EQ(chown((s.Base() + "/real").c_str(), kUnusedUid, kUnusedUid), 0);
         return s.Base() + "/real/run";
       },
       geteuid(), "which belongs to"},
      {"a link loop",
       [](const auto& s) {
         // The relative target names the link itself, so following it never arrives.
         EXPECT_EQ(symlink("loop", (s.Base() + "/loop").c_str()), 0);
         return s.Base() + "/loop/run";
       },
       geteuid(), "cannot follow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchRunDirectory scratch;
    ASSERT_EQ(mkdir((scratch.Base() + "/real").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((scratch.Base() + "/real/run").c_str(), 0700), 0);
    ASSERT_EQ(chown((scratch.Base() + "/real/run").c_str(), c.trusted, c.trusted), 0);
    // Runs after the directories exist, because the fourth case changes the owner of real.
    const std::string path = c.make(scratch);
    const OpenedDirectory opened = OpenTrustedDirectory(path, c.trusted);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(opened.descriptor.IsOpen()) << opened.problem;
    } else {
      EXPECT_FALSE(opened.descriptor.IsOpen());
      EXPECT_NE(opened.problem.find(c.refusal), std::string::npos) << opened.problem;
    }
  }
}

TEST(RunDirectoryTest, DoorRefusesARunDirectoryBehindAnotherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  ScratchRunDirectory scratch;
  ASSERT_EQ(mkdir((scratch.Base() + "/real").c_str(), 0755), 0);
  const std::string via = scratch.Base() + "/via";
  ASSERT_EQ(symlink((scratch.Base() + "/real").c_str(), via.c_str()), 0);
  ASSERT_EQ(lchown(via.c_str(), kUnusedUid, kUnusedUid), 0);
  const std::string problem = PrepareRunDirectory(via + "/run");
  EXPECT_NE(problem.find("passes through the link"), std::string::npos) << problem;
  struct stat info {};
  // Looked up by the real path, not through the link. A mkdir on via/run would have followed the
  // link and made this directory, so the check on the way must come before the making.
  EXPECT_NE(lstat((scratch.Base() + "/real/run").c_str(), &info), 0) << "made behind the link";
}

TEST(RunDirectoryTest, DoorAndWatcherAgreeWhereToLook) {
  // The place of last resort, with the user's number in its name so that users do not share one.
  const std::string own = std::string(P_tmpdir) + "/harrowfile-" + std::to_string(geteuid());
  struct Case {
    const char* named;
    const char* runtime;
    std::string door;
  };
  // In order of precedence: the named variable beats the runtime directory, the runtime directory
  // gets /harrowfile appended, and an empty name counts as unset, which leaves the place under
  // P_tmpdir.
  const std::vector<Case> cases = {
      {"/srv/board/run", "/run/user/7", "/srv/board/run"},
      {nullptr, "/run/user/7", "/run/user/7/harrowfile"},
      {"", nullptr, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.door);
    ScopedVariable named(kRunDirectoryVariable, c.named);
    ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(DoorRunDirectory(), c.door);
    const std::vector<std::string> watched = WatcherRunDirectories(geteuid());
    ASSERT_FALSE(watched.empty());
    // The watcher may look in more places, but must try first the one a door with the same
    // environment uses.
    EXPECT_EQ(watched.front(), c.door);
  }
  // A door started by a daemon without the runtime directory is found from a
  // login shell that has one.
  ScopedVariable named(kRunDirectoryVariable, nullptr);
  ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/7");
  const std::vector<std::string> watched = WatcherRunDirectories(geteuid());
  // Searched for rather than expected in front, because XDG_RUNTIME_DIR is set.
  EXPECT_NE(std::find(watched.begin(), watched.end(), own), watched.end());
  // Another user's doors are looked for in that user's places alone.
  const uid_t other = geteuid() + 1;
  const std::string theirs = std::string(P_tmpdir) + "/harrowfile-" + std::to_string(other);
  // XDG_RUNTIME_DIR still says /run/user/7, yet it describes the caller and must not leak into the
  // answer for another uid. For other = 1 the runtime place is /run/user/1/harrowfile.
  EXPECT_EQ(
      WatcherRunDirectories(other),
      (std::vector<std::string>{"/run/user/" + std::to_string(other) + "/harrowfile", theirs}));
}

TEST(RunDirectoryTest, SocketNamesCarryTheNode) {
  EXPECT_EQ(NodeSocketPath("/d", 7), "/d/node7.sock");
  // An empty optional means the name is refused. 65535 is the highest number taken and 65536
  // already is not; a missing number or suffix, a sign and a capital N are refused too.
  const std::vector<std::pair<std::string, std::optional<int>>> names = {
      {"node7.sock", 7},      {"node0.sock", 0},  {"node65535.sock", 65535},
      {"node65536.sock", {}}, {"node.sock", {}},  {"node7", {}},
      {"node-1.sock", {}},    {"Node7.sock", {}}, {"node123456.sock", {}},
  };
  for (const auto& [name, node] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(NodeOfSocketName(name), node);
  }
}

TEST(RunDirectoryTest, NodesAreTheEntriesNamedForThem) {
  ScratchRunDirectory scratch;
  ASSERT_EQ(PrepareRunDirectory(scratch.Run()), "");
  // Made in the order 12, 3 and expected back as 3, 12, so the result is sorted by number.
  for (int node : {12, 3}) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = NodeSocketPath(scratch.Run(), node);
    // Copying one byte less than the array holds leaves the last zero of address{} as terminator.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing does not remove the bound file, so the entry stays for NodesIn to find.
    close(socket);
  }
  // Listed as node 5 all the same: the name alone decides, not the kind of file.
  std::ofstream(NodeSocketPath(scratch.Run(), 5)) << "not a socket";
  std::ofstream(scratch.Run() + "/notes.txt") << "x";
  const UniqueFd folder(open(scratch.Run().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(NodesIn(folder.Get()), (std::vector<int>{3, 5, 12}));
  EXPECT_TRUE(NodesIn(-1).empty());
}

}  // namespace
}  // namespace harrow
