#include "services/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "services/open_console.h"
#include "services/screen/screen_buffer.h"
#include "support/scripted_console.h"

namespace harrow {
namespace {

TEST(ScriptedConsoleTest, GivesQueuedKeysOneAtATimeAndExtendedKeysWhole) {
  ScriptedConsole console;
  EXPECT_EQ(console.LocalKey(), "");
  EXPECT_FALSE(console.WaitForKey(0));
  console.QueueKeys("ab");
  console.QueueExtendedKey(68);
  console.QueueKeys("\r");
  EXPECT_TRUE(console.HasKeys());
  EXPECT_TRUE(console.WaitForKey(0));
  EXPECT_EQ(console.LocalKey(), "a");
  EXPECT_EQ(console.LocalKey(), "b");
  EXPECT_EQ(console.LocalKey(), std::string("\0\x44", 2));
  EXPECT_EQ(console.LocalKey(), "\r");
  EXPECT_EQ(console.LocalKey(), "");
  EXPECT_FALSE(console.HasKeys());
}

TEST(ScriptedConsoleTest, CountsShowsAndBeeps) {
  ScriptedConsole console;
  ScreenBuffer screen;
  console.Show(screen);
  console.Show(screen);
  console.Beep();
  EXPECT_EQ(console.Shows(), 2);
  EXPECT_EQ(console.Beeps(), 1);
  EXPECT_EQ(console.KeyDescriptor(), -1);
}

// Without a terminal type there is no terminal to draw on, whatever the
// standard descriptors are: the console shows nothing and never fails.
TEST(OpenConsoleTest, WithoutATerminalShowsNothingAndHasNoKeys) {
  const char* type = std::getenv("TERM");
  const std::string saved = type == nullptr ? "" : type;
  unsetenv("TERM");
  auto console = OpenConsole();
  if (type != nullptr) setenv("TERM", saved.c_str(), 1);

  ASSERT_NE(console, nullptr);
  ScreenBuffer screen;
  console->Show(screen);
  console->Beep();
  console->Release();
  console->Reclaim();
  EXPECT_EQ(console->KeyDescriptor(), -1);
  EXPECT_EQ(console->LocalKey(), "");
  EXPECT_FALSE(console->WaitForKey(0));
}

// The controlling terminal is the door's own whatever it is; a device that
// is not a terminal, or a path that names nothing, is not.
TEST(IsOwnTerminalTest, TheControllingTerminalOnly) {
  EXPECT_TRUE(IsOwnTerminal("/dev/tty"));
  EXPECT_FALSE(IsOwnTerminal("/dev/null"));
  EXPECT_FALSE(IsOwnTerminal("/nonexistent/tty"));
  EXPECT_EQ(IsOwnTerminal("/dev/stdin"), isatty(STDIN_FILENO) == 1);
}

// Standard error stands in for a pipe to the board's log: a report arrives
// there, until that pipe is marked as the caller's line.
TEST(ReportToSysopTest, StandardErrorUnlessItIsTheCallersLine) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_NONBLOCK), 0);
  const int savedError = dup(STDERR_FILENO);
  dup2(ends[1], STDERR_FILENO);

  ReportToSysop("Configuration file ( X.CFG ) not found!");
  KeepReportsOff(ends[1]);
  ReportToSysop("not for the caller");

  dup2(savedError, STDERR_FILENO);
  close(savedError);
  close(ends[1]);
  char buffer[256];
  const ssize_t got = read(ends[0], buffer, sizeof buffer);
  close(ends[0]);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<size_t>(got) : 0),
            "harrowfile: Configuration file ( X.CFG ) not found!\n");
}

}  // namespace
}  // namespace harrow
