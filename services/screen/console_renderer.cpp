#include "services/screen/console_renderer.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "services/screen/key_decoder.h"
#include "services/screen/screen_buffer.h"
#include "services/screen/screen_text.h"
#include "services/screen/terminal_output.h"
#include "services/screen/terminal_painter.h"
#include "services/signals.h"

namespace harrow {

namespace {

// Short, so that the Escape key alone answers quickly; a terminal sends the
// bytes of a function key together, well within it.
constexpr int kEscapeDelayMilliseconds = 25;

// The main window's rows, repeated on the normal screen when the console
// ends so that the last messages stay readable.
constexpr int kMainWindowRows = 23;

// How long a terminal is given to take the last of the screen when the
// console ends or hands the terminal over: one that reads takes it at once,
// and one on hold must not keep the door.
constexpr int kLastBytesMilliseconds = 500;

constexpr int kBaseColours = 8;
constexpr int kAllColours = 16;
// Sixteen foregrounds on eight backgrounds, each a colour pair of the
// terminal's: a terminal with no more pairs shows bright as bold.
constexpr int kSixteenColourPairs = kAllColours * kBaseColours;

// PC colour number (0 to 7) to the terminal's colour number.
constexpr int kTerminalColour[kBaseColours] = {
    COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

// Cancels a control sequence that a write cut short, so that the reset
// after it is read as what it is.
constexpr char kCancel = '\x18';

constexpr size_t kResetTextSize = 256;

// Appends a capability string without its padding ("$<5>"): delays are
// for terminals on slow lines that cannot hold output back, and the string
// goes out as it is, with no library in between.
void AppendWithoutPadding(std::string& out, const char* text) {
  for (const char* at = text; *at != '\0'; ++at) {
    if (at[0] == '$' && at[1] == '<') {
      if (const char* end = std::strchr(at, '>')) {
        at = end;
        continue;
      }
    }
    out.push_back(*at);
  }
}

// The capability's text as the library holds it; nullptr when the terminal
// lacks it (the library answers (char*)-1 for a name that is no string
// capability).
const char* RawCapability(const char* name) {
  const char* text = tigetstr(name);
  return text == reinterpret_cast<const char*>(-1) ? nullptr : text;
}

// A string capability of the terminal; "" when it has none.
std::string Capability(const char* name) {
  std::string text;
  if (const char* raw = RawCapability(name)) AppendWithoutPadding(text, raw);
  return text;
}

// A capability with its parameters filled in; "" when the terminal lacks it.
template <typename... Numbers>
std::string Filled(const char* name, Numbers... numbers) {
  std::string text;
  const char* raw = RawCapability(name);
  const char* filled = raw == nullptr ? nullptr : tiparm(raw, numbers...);
  if (filled != nullptr) AppendWithoutPadding(text, filled);
  return text;
}

bool HasFlag(const char* name) { return tigetflag(name) > 0; }

// The colour capabilities: ANSI numbering, or the older one with red and
// blue swapped.
struct ColourCapabilities {
  const char* foreground = nullptr;
  const char* background = nullptr;
  bool swapRedAndBlue = false;
};

std::optional<ColourCapabilities> FindColours() {
  if (tigetnum("colors") < kBaseColours || tigetnum("pairs") <= 0) return std::nullopt;
  if (!Capability("setaf").empty() && !Capability("setab").empty())
    return ColourCapabilities{"setaf", "setab", false};
  if (!Capability("setf").empty() && !Capability("setb").empty())
    return ColourCapabilities{"setf", "setb", true};
  return std::nullopt;
}

int TerminalColourNumber(int pcColour, const ColourCapabilities& colours) {
  int colour = kTerminalColour[pcColour % kBaseColours];
  if (colours.swapRedAndBlue && (colour & 1) != ((colour >> 2) & 1)) colour ^= 0b101;
  return colour + (pcColour >= kBaseColours ? kBaseColours : 0);
}

// Each PC attribute as the terminal shows it: colours where it has them,
// else a background as reverse; bright as a colour of its own on a
// terminal of sixteen colours, else as bold; blink as blink.
void SetUpLooks(TerminalControls& controls) {
  const std::optional<ColourCapabilities> colours = FindColours();
  const bool sixteen =
      colours && tigetnum("colors") >= kAllColours && tigetnum("pairs") > kSixteenColourPairs;
  const int foregroundBits = sixteen ? (kForegroundBits | kBrightBit) : kForegroundBits;
  const std::string bold = Capability("bold");
  const std::string blink = Capability("blink");
  const std::string reverse = Capability("rev");
  for (int attribute = 0; attribute < kAttributeCount; ++attribute) {
    const int foreground = attribute & foregroundBits;
    const int background = (attribute & kBackgroundBits) >> kBackgroundShift;
    std::string look = controls.plain;
    if (!sixteen && (attribute & kBrightBit) != 0) look += bold;
    if ((attribute & kBlinkBit) != 0) look += blink;
    if (colours) {
      look += Filled(colours->foreground, TerminalColourNumber(foreground, *colours));
      look += Filled(colours->background, TerminalColourNumber(background, *colours));
    } else if (background != 0) {
      look += reverse;
    }
    controls.looks[attribute] = std::move(look);
  }
}

// The cursor's move to a row and column, filled in from the terminal's
// own template at each move.
class CursorMove {
 public:
  CursorMove() : template_(RawCapability("cup")) {}
  void operator()(std::string& out, int row, int column) const {
    if (template_ == nullptr) return;
    if (const char* filled = tiparm(template_, row, column)) AppendWithoutPadding(out, filled);
  }

 private:
  const char* template_;
};

TerminalControls DescribeTerminal() {
  TerminalControls controls;
  controls.plain = Capability("sgr0");
  controls.reverse = Capability("rev");
  controls.clear = Capability("clear");
  controls.showCursor = Capability("cnorm");
  controls.hideCursor = Capability("civis");
  controls.movesKeepLook = HasFlag("msgr");
  controls.lastCellScrolls = HasFlag("am") && !HasFlag("xenl");
  controls.moveTo = CursorMove();
  SetUpLooks(controls);
  return controls;
}

// The modes the console reads keys in: every key reaches the door at
// once, Ctrl-C, Ctrl-Z and Ctrl-S included, unechoed and untranslated, and
// no line ending is changed on the way out.
struct termios ProgramModes(struct termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL);
  modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO);
  modes.c_lflag |= NOFLSH;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// What a fatal signal handler needs to put the terminal back, prepared at
// start so that the handler only calls tcsetattr, fcntl and write.
struct EmergencyState {
  volatile sig_atomic_t active = 0;
  struct termios saved {};
  char reset[kResetTextSize] = {};
  size_t resetLength = 0;
  int descriptor = -1;
  bool sharedFile = false;
  int sharedFlags = 0;  // a shared file's own flags, put back last
};
EmergencyState emergency;

void EmergencyRestore() {
  if (emergency.active == 0) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
  WriteWithoutWaiting(emergency.descriptor, emergency.sharedFile, emergency.reset,
                      emergency.resetLength);
  // The signal may have come in the middle of a write that had made the
  // shared file non-blocking.
  if (emergency.sharedFile && emergency.sharedFlags >= 0)
    fcntl(emergency.descriptor, F_SETFL, emergency.sharedFlags);
}

void SetEmergencyReset(const std::string& text) {
  emergency.resetLength = std::min(text.size(), sizeof emergency.reset);
  std::memcpy(emergency.reset, text.data(), emergency.resetLength);
}

class TerminalConsole;
TerminalConsole* liveConsole = nullptr;
void ShutdownAtExit();

class TerminalConsole : public Console {
 public:
  TerminalConsole(SCREEN* screen, std::FILE* libraryOutput)
      : screen_(screen), libraryOutput_(libraryOutput), output_(STDOUT_FILENO) {}
  ~TerminalConsole() override { Shutdown(); }

  void Start();
  void Shutdown();

  std::string LocalKey() override;
  int KeyDescriptor() const override { return gone_ ? -1 : STDIN_FILENO; }
  void Show(const ScreenBuffer& screen) override;
  int DrawDescriptor() const override {
    return Drawing() && !output_.Idle() ? output_.Descriptor() : -1;
  }
  void Beep() override;
  void Release() override;
  void Reclaim() override;
  bool WaitForKey(int timeoutMilliseconds) override;

 private:
  bool Drawing() const { return active_ && !released_; }
  void Refit();
  void LeaveScreen();

  SCREEN* screen_;
  // Where the library's own output goes: nowhere. It decodes keys and
  // describes the terminal; it never draws.
  std::FILE* libraryOutput_;
  TerminalOutput output_;
  std::optional<TerminalPainter> painter_;
  // The last screen given to Show while the terminal had not taken the one
  // before; unshownWaits_ until a later Show draws.
  ScreenBuffer unshown_;
  bool unshownWaits_ = false;
  struct termios programModes_ {};
  std::string enterScreen_;  // the alternate screen, keypad keys on
  std::string leaveScreen_;  // attributes off, cursor shown, keypad off, normal screen
  std::string bell_;
  int rows_ = kScreenRows;
  bool active_ = false;
  bool released_ = false;
  bool gone_ = false;
  KeyDecoder decoder_;
};

void TerminalConsole::Start() {
  set_term(screen_);
  set_escdelay(kEscapeDelayMilliseconds);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  // All eight bits of every byte: the library would decide from the modes
  // of its own output, which is no terminal.
  meta(stdscr, TRUE);
  TerminalControls controls = DescribeTerminal();
  enterScreen_ = Capability("smcup") + Capability("smkx");
  leaveScreen_ =
      controls.plain + controls.showCursor + Capability("rmkx") + Capability("rmcup") + "\r";
  bell_ = Capability("bel");
  SetEmergencyReset(std::string(1, kCancel) + controls.plain + controls.showCursor +
                    Capability("rmkx") + Capability("rmcup"));
  emergency.descriptor = output_.Descriptor();
  emergency.sharedFile = output_.SharedFile();
  emergency.sharedFlags = fcntl(output_.Descriptor(), F_GETFL);
  painter_.emplace(std::move(controls));
  programModes_ = ProgramModes(emergency.saved);
  tcsetattr(STDIN_FILENO, TCSANOW, &programModes_);
  output_.Add(enterScreen_);
  active_ = true;
  emergency.active = 1;
  Refit();
}

// Fits the screen to the terminal's size as it is now; the next Show draws
// it all.
void TerminalConsole::Refit() {
  struct winsize size {};
  int rows = LINES;
  int columns = COLS;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows = size.ws_row;
    columns = size.ws_col;
  }
  rows_ = rows;
  painter_->Fit(rows, columns);
}

// The cursor to the bottom row first, so that a terminal without an
// alternate screen goes on below what it shows.
void TerminalConsole::LeaveScreen() {
  CursorMove()(output_.Queue(), rows_ - 1, 0);
  output_.Add(leaveScreen_);
}

// Ends the console: the terminal's modes put back as they were found at
// once, the last screen drawn (a Show the terminal held up never drew it),
// the screen left and the main window's text repeated on the normal
// screen, as far as the terminal takes them in a moment.
void TerminalConsole::Shutdown() {
  if (!active_) return;
  active_ = false;
  if (!released_) {
    if (unshownWaits_) painter_->Paint(unshown_, output_.Queue());
    LeaveScreen();
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
  emergency.active = 0;
  output_.Add(ColouredRows(unshownWaits_ ? unshown_ : painter_->Shown(), kMainWindowRows));
  output_.Drain(kLastBytesMilliseconds);
  delscreen(screen_);
  std::fclose(libraryOutput_);
  if (liveConsole == this) liveConsole = nullptr;
}

// What the terminal has not taken of the last screen goes first; while any
// of it waits, the changes stay in the buffer for a later Show, which
// compares with what was sent and so brings the terminal up to date.
// The screen is kept meanwhile, for the end of the console to draw and
// repeat should no later Show get through.
void TerminalConsole::Show(const ScreenBuffer& screen) {
  if (!Drawing()) return;
  if (!output_.Flush()) {
    unshown_ = screen;
    unshownWaits_ = true;
    return;
  }
  painter_->Paint(screen, output_.Queue());
  unshownWaits_ = false;
  output_.Flush();
}

// Between screens only: a bell inside a control sequence would break it.
void TerminalConsole::Beep() {
  if (!Drawing() || !output_.Idle()) return;
  output_.Add(bell_);
  output_.Flush();
}

std::string TerminalConsole::LocalKey() {
  if (!Drawing()) return {};
  // Bytes rather than characters: the library drops a byte that is no
  // UTF-8, and a terminal whose Alt key sets the eighth bit sends such bytes.
  int key = 0;
  while ((key = wgetch(stdscr)) != ERR) {
    if (key == KEY_RESIZE) {
      Refit();
    } else if (key >= KEY_MIN) {
      decoder_.Take(TerminalKey{true, key});
    } else {
      decoder_.TakeByte(static_cast<uint8_t>(key));
    }
  }
  decoder_.EndOfInput();
  return decoder_.Next();
}

// A terminal that has gone away no longer wakes the caller: the wait then
// just lasts its time-out, as on a door without a terminal. A hang-up or
// termination signal ends the wait early either way.
bool TerminalConsole::WaitForKey(int timeoutMilliseconds) {
  if (decoder_.HasKey()) return true;
  const bool watchInput = !gone_ && !released_;
  pollfd watched[2] = {{SignalDescriptor(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  if (poll(watched, watchInput ? 2 : 1, timeoutMilliseconds) <= 0 || !watchInput) return false;
  if ((watched[1].revents & POLLIN) != 0) return true;
  if (watched[1].revents != 0) gone_ = true;
  return false;
}

// The shell gets the terminal in its normal modes; a screen the terminal
// did not take in a moment is given up rather than sent into the shell's.
void TerminalConsole::Release() {
  if (!Drawing()) return;
  LeaveScreen();
  if (!output_.Drain(kLastBytesMilliseconds)) output_.Drop();
  tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
  released_ = true;
}

void TerminalConsole::Reclaim() {
  if (!active_ || !released_) return;
  released_ = false;
  tcsetattr(STDIN_FILENO, TCSANOW, &programModes_);
  output_.Add(enterScreen_);
  painter_->Repaint(output_.Queue());
  output_.Flush();
}

void ShutdownAtExit() {
  if (liveConsole != nullptr) liveConsole->Shutdown();
}

}  // namespace

std::unique_ptr<Console> OpenTerminalConsole() {
  if (liveConsole != nullptr) return nullptr;
  struct termios saved {};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return nullptr;
  std::FILE* libraryOutput = std::fopen("/dev/null", "we");
  if (libraryOutput == nullptr) return nullptr;
  SCREEN* screen = newterm(nullptr, libraryOutput, stdin);
  if (screen == nullptr) {
    std::fclose(libraryOutput);
    return nullptr;
  }
  emergency.saved = saved;
  auto console = std::make_unique<TerminalConsole>(screen, libraryOutput);
  console->Start();
  liveConsole = console.get();
  static bool hooksInstalled = false;
  if (!hooksInstalled) {
    hooksInstalled = true;
    std::atexit(ShutdownAtExit);
    AddEmergencyRestore(EmergencyRestore);
  }
  return console;
}

}  // namespace harrow
