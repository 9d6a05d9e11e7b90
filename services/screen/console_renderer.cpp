#include "services/screen/console_renderer.h"

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/screen/key_decoder.h"
#include "services/screen/screen_buffer.h"
#include "services/screen/screen_text.h"
#include "services/signals.h"
#include "support/cp437.h"

namespace harrow {

namespace {

// Short, so that the Escape key alone answers quickly; a terminal sends the
// bytes of a function key together, well within it.
constexpr int kEscapeDelayMilliseconds = 25;

// The main window's rows, repeated on the normal screen when the console
// ends so that the last messages stay readable.
constexpr int kMainWindowRows = 23;

// The smallest terminal that shows the whole main window but its top row.
constexpr int kLeastRows = 24;
constexpr int kLeastColumns = 80;

constexpr int kBaseColours = 8;
constexpr int kAllColours = 16;

// PC colour number (0 to 7) to the terminal library's colour number.
constexpr short kCursesColour[kBaseColours] = {
    COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

constexpr size_t kResetTextSize = 256;

constexpr int kAttributeCount = 256;
constexpr int kCharacterCount = 256;

// What a fatal signal handler needs to put the terminal back, prepared at
// start so that the handler only calls tcsetattr and write.
struct EmergencyState {
  volatile sig_atomic_t active = 0;
  struct termios saved {};
  char reset[kResetTextSize] = {};
  size_t resetLength = 0;
};
EmergencyState emergency;

void EmergencyRestore() {
  if (emergency.active == 0) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
  [[maybe_unused]] ssize_t written = write(STDOUT_FILENO, emergency.reset, emergency.resetLength);
}

// Appends a terminal capability string (attributes off, cursor shown,
// keypad off, normal screen) to the emergency reset text.
void AddResetString(const char* capability) {
  const char* text = tigetstr(capability);
  // The library answers (char*)-1 for a name that is no string capability.
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
  const size_t length = std::strlen(text);
  if (emergency.resetLength + length >= sizeof emergency.reset) return;
  std::memcpy(emergency.reset + emergency.resetLength, text, length);
  emergency.resetLength += length;
}

// Box drawing glyphs need a UTF-8 character type; a terminal nowadays takes
// UTF-8 even when the environment names no locale.
void ChooseUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

class TerminalConsole;
TerminalConsole* liveConsole = nullptr;
void ShutdownAtExit();

class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(SCREEN* screen) : screen_(screen) {}
  ~TerminalConsole() override { Shutdown(); }

  void Start();
  void Shutdown();

  std::string LocalKey() override;
  int KeyDescriptor() const override { return gone_ ? -1 : STDIN_FILENO; }
  void Show(const ScreenBuffer& screen) override;
  void Beep() override {
    if (Drawing()) beep();
  }
  void Release() override;
  void Reclaim() override;
  bool WaitForKey(int timeoutMilliseconds) override;

 private:
  bool Drawing() const { return active_ && !released_; }
  void SetUpColours();
  void LeaveInitialState();
  void Refit();
  void SetUpStyles();
  void DrawRow(int row, int fromColumn, int toColumn);
  void DrawAll();
  void PlaceCursor(int row, int column, bool visible);
  void PrintMainWindow() const;

  SCREEN* screen_;
  bool active_ = false;
  bool released_ = false;
  bool gone_ = false;
  bool sixteenColours_ = false;
  bool colours_ = false;
  // Each PC attribute as the library's cell of a blank in its rendition,
  // and each PC character as its glyph, worked out once for the terminal:
  // a cell is then its attribute's form with the glyph put in.
  std::array<cchar_t, kAttributeCount> forms_{};
  std::array<wchar_t, kCharacterCount> glyphs_{};
  // What the terminal shows now; drawn in full when fullRedraw_ is set.
  // Rows whose stamp is the one drawn are known unchanged without comparing.
  ScreenBuffer shadow_;
  std::array<RowStamp, kScreenRows> drawnStamps_{};
  bool fullRedraw_ = true;
  const ScreenBuffer* shownBuffer_ = nullptr;
  uint64_t shownVersion_ = 0;
  int cursorRow_ = 0, cursorColumn_ = 0;
  int cursorVisible_ = -1;  // unknown until first shown
  TerminalFit fit_;
  KeyDecoder decoder_;
};

void TerminalConsole::Start() {
  set_term(screen_);
  set_escdelay(kEscapeDelayMilliseconds);
  raw();  // every key reaches the door, Ctrl-C and Ctrl-Z included
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  // Without this the library looks for typed keys before each line it
  // redraws, and writes out what it has so far each time: a scrolled screen
  // then costs dozens of small writes and as many polls. The door reads the
  // keys itself right after showing the screen.
  typeahead(-1);
  SetUpColours();
  SetUpStyles();
  LeaveInitialState();
  AddResetString("sgr0");
  AddResetString("cnorm");
  AddResetString("rmkx");
  AddResetString("rmcup");
  active_ = true;
  emergency.active = 1;
  Refit();
}

// Until the screen has once been given up and taken back, the library
// takes it for one driven through the low-level terminal calls and writes
// out its buffer at every cursor move: a redraw of a scrolled screen then
// goes out in a hundred small writes, each a wake-up of the terminal's
// reader. Giving the empty screen up and taking it back at once lets a
// redraw go out in writes of the library's whole buffer. The terminal sees
// only its screen cleared twice (the alternate screen entered, left and
// entered again) before anything is drawn.
void TerminalConsole::LeaveInitialState() {
  wrefresh(stdscr);
  def_prog_mode();
  endwin();
  wrefresh(stdscr);
}

// Places the screen for the terminal's size as it is now and draws the note
// of a terminal that is too small; the cells follow at the next Show.
void TerminalConsole::Refit() {
  fit_ = FitToTerminal(LINES, COLS);
  werase(stdscr);
  fullRedraw_ = true;
  if (fit_.note.empty()) return;
  wattr_on(stdscr, A_REVERSE, nullptr);
  mvwaddnstr(stdscr, 0, 0, fit_.note.c_str(), COLS);
  wattr_off(stdscr, A_REVERSE, nullptr);
}

void TerminalConsole::SetUpColours() {
  if (!has_colors() || start_color() == ERR) return;
  // With the terminal's own colours as pair 0, grey on black is a colour
  // pair like any other and is always sent, whatever the terminal's default.
  use_default_colors();
  colours_ = true;
  sixteenColours_ = COLORS >= kAllColours && COLOR_PAIRS > kAllColours * kBaseColours;
  const int foregrounds = sixteenColours_ ? kAllColours : kBaseColours;
  for (int background = 0; background < kBaseColours; ++background) {
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      const short colour = static_cast<short>(kCursesColour[foreground % kBaseColours] +
                                              (foreground >= kBaseColours ? kBaseColours : 0));
      init_pair(static_cast<short>(background * foregrounds + foreground + 1), colour,
                kCursesColour[background]);
    }
  }
}

// Ends the terminal library's hold on the terminal, puts the modes back as
// they were found and repeats the main window's text on the normal screen.
void TerminalConsole::Shutdown() {
  if (!active_) return;
  active_ = false;
  if (!released_) endwin();
  tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
  emergency.active = 0;
  PrintMainWindow();
  delscreen(screen_);
  if (liveConsole == this) liveConsole = nullptr;
}

void TerminalConsole::PrintMainWindow() const {
  std::fputs(ColouredRows(shadow_, kMainWindowRows).c_str(), stdout);
  std::fflush(stdout);
}

void TerminalConsole::Show(const ScreenBuffer& screen) {
  if (!Drawing()) return;
  if (!fullRedraw_ && &screen == shownBuffer_ && screen.Version() == shownVersion_) return;
  for (int row = 0; row < kScreenRows; ++row) {
    const RowStamp stamp = screen.StampOf(row);
    if (!fullRedraw_ && stamp == drawnStamps_[row]) continue;
    drawnStamps_[row] = stamp;
    int first = kScreenColumns;
    int last = -1;
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      if (!fullRedraw_ && cell == shadow_.At(row, column)) continue;
      shadow_.Put(row, column, cell);
      first = std::min(first, column);
      last = column;
    }
    if (last >= 0) DrawRow(row, first, last);
  }
  PlaceCursor(screen.CursorRow(), screen.CursorColumn(), screen.CursorVisible());
  wrefresh(stdscr);
  fullRedraw_ = false;
  shownBuffer_ = &screen;
  shownVersion_ = screen.Version();
}

void TerminalConsole::SetUpStyles() {
  const int foregrounds = sixteenColours_ ? kAllColours : kBaseColours;
  const int foregroundBits = sixteenColours_ ? (kForegroundBits | kBrightBit) : kForegroundBits;
  const wchar_t blank[2] = {L' ', L'\0'};
  for (int attribute = 0; attribute < kAttributeCount; ++attribute) {
    const int foreground = attribute & foregroundBits;
    const int background = (attribute & kBackgroundBits) >> kBackgroundShift;
    attr_t attributes = A_NORMAL;
    short pair = 0;
    if (colours_) {
      pair = static_cast<short>(background * foregrounds + foreground + 1);
    } else if (background != 0) {
      attributes |= A_REVERSE;
    }
    if (!sixteenColours_ && (attribute & kBrightBit) != 0) attributes |= A_BOLD;
    if ((attribute & kBlinkBit) != 0) attributes |= A_BLINK;
    setcchar(&forms_[attribute], blank, attributes, pair, nullptr);
  }
  for (int character = 0; character < kCharacterCount; ++character) {
    glyphs_[character] = static_cast<wchar_t>(Cp437ToUnicode(static_cast<uint8_t>(character)));
  }
}

// Hands the shadow's cells of one row, from one column to another, to the
// library in one call. Every glyph is a single character other than L'\0',
// so putting it in the form's first character is what setcchar would make
// of it, without setcchar's cost at every cell.
void TerminalConsole::DrawRow(int row, int fromColumn, int toColumn) {
  if (row < fit_.firstRow) return;
  std::array<cchar_t, kScreenColumns> characters;
  int count = 0;
  for (int column = fromColumn; column <= toColumn; ++column) {
    const Cell& cell = shadow_.At(row, column);
    characters[count] = forms_[cell.attribute];
    characters[count++].chars[0] = glyphs_[cell.character];
  }
  mvwadd_wchnstr(stdscr, row - fit_.firstRow + fit_.topRow, fromColumn, characters.data(), count);
}

void TerminalConsole::DrawAll() {
  for (int row = 0; row < kScreenRows; ++row) DrawRow(row, 0, kScreenColumns - 1);
}

// A cursor on a row that gave way stands in the top row shown.
void TerminalConsole::PlaceCursor(int row, int column, bool visible) {
  cursorRow_ = std::max(row - fit_.firstRow, 0) + fit_.topRow;
  cursorColumn_ = column;
  if (static_cast<int>(visible) != cursorVisible_) {
    curs_set(visible ? 1 : 0);
    cursorVisible_ = visible;
  }
  wmove(stdscr, cursorRow_, cursorColumn_);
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

void TerminalConsole::Release() {
  if (!Drawing()) return;
  def_prog_mode();
  endwin();
  released_ = true;
}

void TerminalConsole::Reclaim() {
  if (!active_ || !released_) return;
  released_ = false;
  reset_prog_mode();
  clearok(curscr, TRUE);
  DrawAll();
  wmove(stdscr, cursorRow_, cursorColumn_);
  wrefresh(stdscr);
}

void ShutdownAtExit() {
  if (liveConsole != nullptr) liveConsole->Shutdown();
}

}  // namespace

TerminalFit FitToTerminal(int rows, int columns) {
  TerminalFit fit;
  if (rows < kLeastRows || columns < kLeastColumns) {
    fit.topRow = 1;
    fit.note = "This terminal (" + std::to_string(columns) + " x " + std::to_string(rows) +
               ") is smaller than " + std::to_string(kLeastColumns) + " x " +
               std::to_string(kLeastRows) + ": part of the door's screen is not shown.";
  }
  fit.firstRow = std::max(kScreenRows - std::max(rows - fit.topRow, 0), 0);
  return fit;
}

std::unique_ptr<Console> OpenTerminalConsole() {
  if (liveConsole != nullptr) return nullptr;
  struct termios saved {};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return nullptr;
  ChooseUtf8Locale();
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) return nullptr;
  emergency.saved = saved;
  emergency.resetLength = 0;
  auto console = std::make_unique<TerminalConsole>(screen);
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
