/*
 * Checks how the run directory is chosen, made, vetted and listed. Tests that touch the disk work
 * inside a ScratchRunDirectory, whose base exists from the start while the run folder does not, so
 * a case can put something else in its place before PrepareRunDirectory is called. Problems come
 * back as text, with an empty string for success, and failures are matched on a fragment of the
 * reason. The lookup test depends on the process environment, which ScopedVariable changes and
 * restores.
 */
#include "services/watch/run_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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

constexpr uid_t kUnusedUid = 65534;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// but keeps the set-id and sticky bits, so a comparison with 0700 also proves those are clear.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Sets or clears an environment variable for one test and puts it back.
class ScopedVariable {
 public:
  // The old value is copied into saved_ because the pointer from getenv may not survive the setenv
  // or unsetenv that follows. A null value means the variable is cleared, not set to nothing.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) saved_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedVariable() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Held as a bare pointer and used again in the destructor, so the name must outlive the object.
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(RunDirectoryTest, IsMadeForTheOwnerAlone) {
  ScratchRunDirectory scratch;
  EXPECT_EQ(PrepareRunDirectory(scratch.Run()), "");
  EXPECT_EQ(ModeOf(scratch.Run()), 0700u);
  // A second door on another node finds it ready.
  EXPECT_EQ(PrepareRunDirectory(scratch.Run()), "");
  EXPECT_EQ(CheckWatchedDirectory(scratch.Run()), "");
}

TEST(RunDirectoryTest, UnsafePlacesAreRefusedAndLeftAsTheyWere) {
  struct Case {
    const char* name;
    std::function<void(const ScratchRunDirectory&)> make;
    const char* reason;
  };
  // Each entry spoils one thing before the run directory is prepared. The link points at a real
  // 0700 directory, so it is the link itself that has to be refused. The last two entries spoil
  // the parent and leave the run path absent.
  const std::vector<Case> cases = {
      {"open to others", [](const auto& s) { mkdir(s.Run().c_str(), 0755); }, "open to other"},
      {"a link to a directory",
       [](const auto& s) {
         mkdir((s.Base() + "/real").c_str(), 0700);
         symlink((s.Base() + "/real").c_str(), s.Run().c_str());
       },
       "not a directory"},
      {"a file", [](const auto& s) { std::ofstream(s.Run()) << "x"; }, "not a directory"},
      {"in a parent others may change", [](const auto& s) { chmod(s.Base().c_str(), 0777); },
       "others may change"},
      {"with no parent", [](const auto& s) { rmdir(s.Base().c_str()); }, "no parent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchRunDirectory scratch;
    c.make(scratch);
    struct stat before {};
    // False for the two cases that only touch the parent. There the later lstat must fail again,
    // which shows that a refusal creates nothing.
    const bool existed = lstat(scratch.Run().c_str(), &before) == 0;
    const std::string problem = PrepareRunDirectory(scratch.Run());
    EXPECT_NE(problem.find(c.reason), std::string::npos) << problem;
    struct stat after {};
    EXPECT_EQ(lstat(scratch.Run().c_str(), &after) == 0, existed);
    if (existed) {
      // st_mode holds both type and permissions, so a link must still be a link and a 0755
      // directory must not have been tightened on the way to being refused.
      EXPECT_EQ(after.st_mode, before.st_mode);
    }
  }
}

TEST(RunDirectoryTest, AnotherUsersDirectoryIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a directory away";
  ScratchRunDirectory scratch;
  ASSERT_EQ(mkdir(scratch.Run().c_str(), 0700), 0);
  ASSERT_EQ(chown(scratch.Run().c_str(), kUnusedUid, kUnusedUid), 0);
  EXPECT_NE(PrepareRunDirectory(scratch.Run()).find("another user"), std::string::npos);
  // Root may watch another user's doors.
  EXPECT_EQ(CheckWatchedDirectory(scratch.Run()), "");
}

TEST(RunDirectoryTest, DoorAndWatcherAgreeWhereToLook) {
  // The fallback when neither variable names a place. With P_tmpdir as /tmp and effective user
  // 1000 it is /tmp/harrowfile-1000.
  const std::string own = std::string(P_tmpdir) + "/harrowfile-" + std::to_string(geteuid());
  struct Case {
    const char* named;
    const char* runtime;
    std::string door;
  };
  const std::vector<Case> cases = {
      {"/srv/board/run", "/run/user/7", "/srv/board/run"},
      {nullptr, "/run/user/7", "/run/user/7/harrowfile"},
      {"", nullptr, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.door);
    // Both guards end with each pass of the loop, so one case's environment never reaches the
    // next. In the first case both variables are set and the one named for the run directory wins
    // over XDG_RUNTIME_DIR.
    ScopedVariable named(kRunDirectoryVariable, c.named);
    ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(DoorRunDirectory(), c.door);
    const std::vector<std::string> watched = WatcherRunDirectories();
    ASSERT_FALSE(watched.empty());
    EXPECT_EQ(watched.front(), c.door);
  }
  // A door started by a daemon without the runtime directory is found from a
  // login shell that has one.
  ScopedVariable named(kRunDirectoryVariable, nullptr);
  ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/7");
  const std::vector<std::string> watched = WatcherRunDirectories();
  EXPECT_NE(std::find(watched.begin(), watched.end(), own), watched.end());
}

TEST(RunDirectoryTest, SocketNamesCarryTheNode) {
  EXPECT_EQ(NodeSocketPath("/d", 7), "/d/node7.sock");
  // The node must be plain digits between "node" and ".sock", in lower case. 65535 is the highest
  // accepted and 65536 already yields no node.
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

TEST(RunDirectoryTest, NodesAreTheSocketsNamedForThem) {
  ScratchRunDirectory scratch;
  ASSERT_EQ(PrepareRunDirectory(scratch.Run()), "");
  // Made in the order 12, 3 but expected back as 3, 12, so the listing has to sort by number.
  for (int node : {12, 3}) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = NodeSocketPath(scratch.Run(), node);
    // The address was zeroed above and the copy stops one byte short of the array, so the path
    // stays terminated even if it is cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Closing a bound socket leaves its file behind. Nothing ever listens here, so the nodes are
    // found from the files alone.
    close(socket);
  }
  // Has a valid node name but is a regular file, so the name is not enough to be listed.
  std::ofstream(NodeSocketPath(scratch.Run(), 5)) << "not a socket";
  std::ofstream(scratch.Run() + "/notes.txt") << "x";
  EXPECT_EQ(NodesIn(scratch.Run()), (std::vector<int>{3, 12}));
  EXPECT_TRUE(NodesIn(scratch.Run() + "/missing").empty());
}

}  // namespace
}  // namespace harrow
