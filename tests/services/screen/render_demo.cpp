// A small program for the render check: it defines the door's two windows,
// writes a known coloured screen, shows it through the real console, waits
// for a key, shows which key came and ends. The key chooses the way out:
// "x" leaves through exit() with the console still open, "r" first gives the
// terminal back as for a sysop's shell until a line is typed, then takes it
// again and waits for another key; "s" first writes lines until the terminal
// stops taking the screen; any other key leaves through ProgramEnd as the
// door does. With HARROW_RENDER_DUMP set it writes the screen's 4000 bytes
// to that file once the screen is shown, and again just before it ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "doorkit/door.h"
#include "services/console.h"
#include "services/open_console.h"
#include "services/screen/local_screen.h"
#include "services/signals.h"

namespace harrow {
namespace {

constexpr int kPollMilliseconds = 100;
constexpr int kLineLength = 80;
constexpr int kStatusAttribute = 0x70;  // black on light grey
constexpr int kHintAttribute = 0x1F;    // white on blue
constexpr int kBlinkAttribute = 0x8E;   // blinking yellow

void Write(LocalScreen& screen, int window, const std::string& text) {
  int16_t result = 0;
  screen.WinWrite(window, text, result);
}

void DrawKnownScreen(LocalScreen& screen) {
  int16_t result = 0;
  screen.WinDefine(1, 0, 1, 1, 23, 80, result);
  screen.WinDefine(2, 0, 24, 1, 25, 80, result);
  screen.WinAnsi(1, result);
  screen.WinAnsi(2, result);

  Write(screen, 1, "\x1b[1;33mYellow text\x1b[0m and plain grey\r\n");
  Write(screen, 1,
        "\x1b[1;37;41mWhite on red\x1b[m \xC4\xC4\xC4 \xDA\xBF \xB0\xB1\xB2\xDB caf\x82\r\n");
  Write(screen, 1, "\x1b[32mgreen\x1b[5;36m blinking cyan\x1b[0m\x1b[7m reversed \x1b[m\r\n");
  Write(screen, 1, "\x1b[10;20H\x1b[1;34mat row 10, column 20\x1b[m");

  screen.WinSetAttr(2, kStatusAttribute, result);
  std::string status = " Lanternkeep  render check";
  status.resize(kScreenColumns, ' ');
  Write(screen, 2, status);
  screen.WinSetAttr(2, kHintAttribute, result);
  Write(screen, 2, "Press a key");
  screen.WinSetAttr(2, kBlinkAttribute, result);
  Write(screen, 2, "*");
}

void DumpScreen(const ScreenBuffer& buffer) {
  const char* path = std::getenv("HARROW_RENDER_DUMP");
  if (path == nullptr) return;
  std::ofstream(path, std::ios::binary) << buffer.Bytes();
}

std::string WaitForLocalKey(Console& console) {
  for (;;) {
    std::string key = console.LocalKey();
    if (!key.empty()) return key;
    if (HangupReceived() || TerminateReceived()) return {};
    console.WaitForKey(kPollMilliseconds);
  }
}

// Plays the sysop's shell: the terminal in its normal mode until a line is
// typed.
void StepOutAndBack(Console& console) {
  console.Release();
  const std::string notice = "released\n";
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, notice.data(), notice.size());
  char line[kLineLength];
  [[maybe_unused]] ssize_t got = read(STDIN_FILENO, line, sizeof line);
  console.Reclaim();
}

// Lines for a terminal that has stopped reading, until the console holds
// screen bytes the terminal has not taken.
void WriteUntilHeldUp(LocalScreen& screen, Console& console) {
  constexpr int kMostLines = 100000;
  for (int line = 0; line < kMostLines && console.DrawDescriptor() < 0; ++line) {
    Write(screen, 1, "Filler line " + std::to_string(line) + "\r\n");
    console.Show(screen.Buffer());
  }
}

std::string Describe(const std::string& key) {
  std::string text = "Key:";
  for (unsigned char byte : key) text += " " + std::to_string(byte);
  return text;
}

void Run() {
  InstallSignalHandlers();
  std::unique_ptr<Console> console = OpenConsole();
  LocalScreen screen([&console] { console->Beep(); });
  DrawKnownScreen(screen);
  console->Show(screen.Buffer());
  DumpScreen(screen.Buffer());

  std::string key = WaitForLocalKey(*console);
  if (key == "r") {
    StepOutAndBack(*console);
    key = WaitForLocalKey(*console);
  }
  if (key == "s") WriteUntilHeldUp(screen, *console);
  Write(screen, 1, "\x1b[12;1H" + Describe(key) + "\r\nGoodbye from the render check");
  console->Show(screen.Buffer());
  DumpScreen(screen.Buffer());
  if (key == "x") std::exit(0);
  EndProgram();
}

}  // namespace
}  // namespace harrow

int main() {
  try {
    harrow::Run();
  } catch (const harrow::ProgramEnd&) {
  }
  return 0;
}
