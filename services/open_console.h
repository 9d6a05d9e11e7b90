// Which console a door gets: the terminal console or one that shows nothing.
#pragma once

#include <memory>

#include "services/console.h"

namespace harrow {

// The console of a door started without a terminal: the screen is kept but
// not shown, no key ever comes and nothing fails. A wait for a key sleeps
// its time-out, or until a hang-up or termination signal; reports go to
// ReportToSysop.
class SilentConsole : public Console {
 public:
  std::string LocalKey() override { return {}; }
  int KeyDescriptor() const override { return -1; }
  void Show(const ScreenBuffer&) override {}
  void Beep() override {}
  void Release() override {}
  void Reclaim() override {}
  bool WaitForKey(int timeoutMilliseconds) override;
};

// Opens the terminal console when standard input and output are a terminal
// that is not the caller's line, else a console that shows nothing and
// never has a key. With the caller on standard input and output the local
// screen is kept but never drawn: the caller would see it in the stream.
std::unique_ptr<Console> OpenConsole(bool callerOnStandardIo = false);

}  // namespace harrow
