#include "services/shell_runner.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/scratch_directory.h"

namespace harrow {
namespace {

// A shell that would run for half a minute, in a directory of the test's
// own; it leaves its process number behind.
class ShellRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.Enter("shell_runner_test.");
    std::ofstream("shell.sh") << "#!/bin/sh\necho $$ > shell.pid\nexec sleep 30\n";
    chmod("shell.sh", 0755);
    setenv("SHELL", (std::filesystem::current_path() / "shell.sh").c_str(), 1);
  }
  void TearDown() override { scratch.Leave(); }

  testing::ScratchDirectory scratch;
};

std::string ReadShellPid() {
  std::ifstream file("shell.pid");
  std::string pid;
  file >> pid;
  return pid;
}

// The watch is asked after every wait (one that returns at once here);
// once it says so, the shell is hung up and the door goes on without
// waiting the shell's half minute.
TEST_F(ShellRunnerTest, TheWatchEndsALongShellByHangingItUp) {
  ShellWatch watch;
  watch.wait = [](int, short, int) -> short { return 0; };
  watch.shouldEnd = [] { return !ReadShellPid().empty(); };
  const ShellRun run = RunUserShell(watch);
  EXPECT_TRUE(run.started);
  const pid_t shell = std::stoi(ReadShellPid());
  EXPECT_NE(kill(shell, 0), 0) << "the shell was hung up and is gone";
}

}  // namespace
}  // namespace harrow
