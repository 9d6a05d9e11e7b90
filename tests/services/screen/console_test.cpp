#include "services/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "services/screen/screen_buffer.h"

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

}  // namespace
}  // namespace harrow
