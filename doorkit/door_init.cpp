#include "doorkit/door_init.h"

#include <cstdint>
#include <string>

#include "doorkit/call_clock.h"
#include "doorkit/door.h"
#include "doorkit/door_close.h"
#include "doorkit/drop_files/drop_table.h"
#include "doorkit/file_exists.h"
#include "doorkit/local_print.h"
#include "doorkit/macros.h"
#include "doorkit/open_file.h"
#include "doorkit/prompts.h"
#include "doorkit/time_limits.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/dos_services.h"
#include "services/file_names.h"
#include "services/screen/local_screen.h"
#include "services/serial/serial_driver.h"
#include "support/number_text.h"
#include "support/pc_colours.h"
#include "support/text_file_reader.h"

namespace harrow {

namespace {

constexpr uint16_t kColourVideoSegment = 0xB800;
constexpr int kDisplayPage = 0;
constexpr int kFirstColumn = 1, kLastColumn = 80;

constexpr int kErrorColour = pc::kLightRed;
constexpr int kExampleColour = pc::kYellow;
constexpr int kLineEnd = 1;

constexpr int kShareRetries = 5;
constexpr int kShareRetryDelay = 2;

constexpr int kDefaultInputColour = pc::kLightCyan;
constexpr float kDefaultKeyTimeout = 300;
constexpr int kFirstKeyCode = 1, kLastKeyCode = 255;

constexpr int kLargestPlainSpeed = 32767;
constexpr double kSpeedCodeDivisor = 100;

constexpr char kBlank = ' ';

constexpr std::string_view kDeviceSwitch = "DEVICE=";
constexpr std::string_view kDropFileSwitch = "DROPFILE=";
constexpr std::string_view kSocketSwitch = "SOCKET=";
constexpr int kNoDescriptor = -1;

const char* const kExampleLine1 = "Example: DOOR DOORCONF.CFG        (for local or remote use)";
const char* const kExampleLine2 = "         DOOR DOORCONF.CFG LOCAL  (for local mode use)";

// The command line in two spellings cut at the same positions: upper-cased
// for matching, and as typed for the one value that keeps its case.
class CommandText {
 public:
  explicit CommandText(std::string_view arguments) {
    const auto start = arguments.find_first_not_of(kBlank);
    typed_ = start == std::string_view::npos ? std::string() : std::string(arguments.substr(start));
    upper_ = UpperCase(typed_);
  }

  // The first word, cut together with the blank behind it.
  std::string TakeFirstWord() {
    const auto blank = upper_.find(kBlank);
    std::string word = upper_.substr(0, blank);
    Cut(0, blank == std::string::npos ? upper_.size() : blank + 1);
    return word;
  }

  // A plain switch: cut its letters when found; true when found.
  bool TakeKeyword(std::string_view keyword) {
    const auto at = upper_.find(keyword);
    if (at == std::string::npos) return false;
    Cut(at, at + keyword.size());
    return true;
  }

  // A switch with a value: the word from the keyword up to the next blank
  // is returned (keyword included) and cut with that blank. typedWord gets
  // the same word as it was typed.
  bool TakeWord(std::string_view keyword, std::string& word, std::string* typedWord = nullptr) {
    const auto at = upper_.find(keyword);
    if (at == std::string::npos) return false;
    const auto blank = upper_.find(kBlank, at);
    const auto wordEnd = blank == std::string::npos ? upper_.size() : blank;
    word = upper_.substr(at, wordEnd - at);
    if (typedWord != nullptr) *typedWord = typed_.substr(at, wordEnd - at);
    Cut(at, blank == std::string::npos ? upper_.size() : blank + 1);
    return true;
  }

  // A switch whose value is a path: the path as it was typed, its letter
  // case kept.
  void TakePath(std::string_view keyword, std::string& path) {
    std::string word, typedWord;
    if (TakeWord(keyword, word, &typedWord)) path = typedWord.substr(keyword.size());
  }

  std::string Rest() const { return Trim(upper_); }

 private:
  // Keeps the text before from and everything from to on.
  void Cut(std::size_t from, std::size_t to) {
    upper_.erase(from, to - from);
    typed_.erase(from, to - from);
  }

  std::string typed_;
  std::string upper_;
};

// A descriptor number as typed; anything but plain digits names none.
int DescriptorNumber(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return kNoDescriptor;
  return RoundToInt32(NumericValue(text));
}

void DefineLocalWindows(Door& door) {
  int16_t result = 0;
  door.state.VideoSegment = kColourVideoSegment;
  door.screen.WinDefine(kMainWindow, kDisplayPage, kMainTopRow, kFirstColumn, kMainBottomRow,
                        kLastColumn, result);
  door.screen.WinAnsi(kMainWindow, result);
  door.screen.WinDefine(kStatusWindow, kDisplayPage, kStatusTopRow, kFirstColumn, kStatusBottomRow,
                        kLastColumn, result);
  door.screen.WinAnsi(kStatusWindow, result);
  door.state.LocalWindow = kMainWindow;
}

// Start-up messages go to the local screen and to the sysop's report, never
// to the caller.
[[noreturn]] void EndWithMessage(Door& door, const std::string& message, bool withExamples) {
  door.console->Report(message);
  LocalColour(door, kErrorColour, pc::kBlack);
  LocalPrint(door, message, kLineEnd);
  if (withExamples) {
    LocalColour(door, kExampleColour, pc::kBlack);
    LocalPrint(door, kExampleLine1, kLineEnd);
    LocalPrint(door, kExampleLine2, kLineEnd);
  }
  RefreshLocal(door);
  EndProgram();
}

void CheckConfigName(Door& door, const std::string& name) {
  if (name.empty()) EndWithMessage(door, "No configuration file given!", true);
  if (name == "LOCAL")
    EndWithMessage(door, "Must still include a configuration file for local mode use!", true);
  if (FileExists(name) != kFileIsThere)
    EndWithMessage(door, "Configuration file ( " + name + " ) not found!", false);
}

// Lines 1 to 4 belong to the kit; the reader is left at line 5 for the
// application. A file too short to hold them cannot start the door.
void ReadConfigFile(Door& door, const std::string& name) {
  door.configFile.emplace();
  if (!door.configFile->Load(ResolvePath(name)))
    EndWithMessage(door, "Configuration file ( " + name + " ) cannot be read!", false);
  if (ReadKitConfigLines(*door.configFile, door.caller) != kKitConfigLines)
    EndWithMessage(door, "Configuration file ( " + name + " ) is not complete!", false);
}

std::string EveryKeyCode() {
  std::string keys;
  for (int code = kFirstKeyCode; code <= kLastKeyCode; ++code)
    keys.push_back(static_cast<char>(code));
  return keys;
}

void SetSharedSettings(Door& door) {
  DoorState& state = door.state;
  state.LocalWindow = kMainWindow;
  state.InputColour = kDefaultInputColour;
  state.EchoMask.clear();
  state.KeyTimeout = kDefaultKeyTimeout;
  state.AllowedKeys = EveryKeyCode();
  state.AllKeys = state.AllowedKeys;
  state.ScrollUpKey = "+";
  state.ScrollDownKey = "-";
  state.PageText = "Paging Sysop (SPACE aborts)";
  state.NoSysopText = "Sorry, the sysop isn't around right now!";
  state.ScrollHelp = "Use + and - keys to scroll - Press ENTER to select";
  state.NumberHelp = "Type the number of your selection and press ENTER";
  state.NotFoundText = "File not found - Please report to sysop!";
  door.caller.WildcatLine10 = ClockText(door.clock->Now());
}

// A DEVICE= naming the door's own terminal is the caller on standard I/O.
bool NamesStandardIo(const CommandLineOptions& options) {
  return options.standardIo || (!options.devicePath.empty() && IsOwnTerminal(options.devicePath));
}

// Where the caller is, as the command line names it; known before the first
// message, so that none can reach the caller's line.
void TakeCallersLine(Door& door, const CommandLineOptions& options) {
  DoorState& state = door.state;
  state.DevicePath = options.devicePath;
  state.StandardIo = NamesStandardIo(options);
  state.SocketHandle = options.socketHandle;
  state.Utf8 = options.utf8;
  if (state.SocketHandle) KeepReportsOff(*state.SocketHandle);
}

// A type no row has (only a test can set one) is read by nobody.
void HandOver(Door& door) {
  const DropFileType* row = FindDropType(door.caller.DropType);
  if (row != nullptr) row->read(door, door.state.IrqText, door.state.AddrText);
}

}  // namespace

int ReadKitConfigLines(TextFileReader& reader, CallerInfo& caller) {
  std::string* const lines[] = {&caller.DropFilePath, &caller.BoardName, &caller.SysopFirst,
                                &caller.SysopLast};
  int read = 0;
  for (std::string* line : lines) {
    if (!reader.ReadLine(*line)) break;
    ++read;
  }
  return read;
}

int16_t LockedSpeedCode(double speed) {
  if (speed > kLargestPlainSpeed) return RoundToInt16(-speed / kSpeedCodeDivisor);
  return RoundToInt16(speed);
}

// DEVICE= and DROPFILE= are cut first, right after the file name: their
// paths are free text and must not be mistaken for another switch
// ("/dev/LOCAL0" holds LOCAL, "/bbs/node1/DOOR32.SYS" holds DOOR32). The
// rest follow in their fixed order; of the type switches the last one in
// that order wins, wherever it stands on the line.
CommandLineOptions ParseCommandLine(std::string_view arguments) {
  CommandText text(arguments);
  CommandLineOptions options;
  options.configName = text.TakeFirstWord();

  text.TakePath(kDeviceSwitch, options.devicePath);
  text.TakePath(kDropFileSwitch, options.dropFilePath);
  std::string socketWord;
  if (text.TakeWord(kSocketSwitch, socketWord))
    options.socketHandle = DescriptorNumber(socketWord.substr(kSocketSwitch.size()));
  text.TakeWord("IRQ=", options.irqText);
  text.TakeWord("ADDR=&H", options.addrText);
  options.ps2Table = text.TakeKeyword("PS2");
  std::string lockedWord;
  if (text.TakeWord("LOCKED:", lockedWord))
    options.lockedSpeed =
        LockedSpeedCode(NumericValue(lockedWord.substr(std::string_view("LOCKED:").size())));
  for (const DropFileType& row : DropFileTypes()) {
    if (!row.switchWord.empty() && text.TakeKeyword(row.switchWord))
      options.dropType = std::string(row.type);
  }
  options.network = text.TakeKeyword("NETWORK");
  options.standardIo = text.TakeKeyword("STDIO");
  options.utf8 = text.TakeKeyword("UTF8");
  options.rest = text.Rest();
  return options;
}

bool CallerOnStandardIo(std::string_view arguments) {
  return NamesStandardIo(ParseCommandLine(arguments));
}

void ConnectKit(Door& door) {
  door.hooks.lineLost = LostCarrier;
  door.hooks.endRequested = DoorClose;
  door.hooks.timeWarnings = TimeWarnings;
  door.hooks.pagePause = PagePause;
  door.hooks.expandMacro = ExpandMacro;
}

void DoorInit(Door& door, std::string_view arguments) {
  ConnectKit(door);
  DefineLocalWindows(door);
  door.caller.DropType = kDefaultDropType;

  const CommandLineOptions options = ParseCommandLine(arguments);
  TakeCallersLine(door, options);
  CheckConfigName(door, options.configName);
  ReadConfigFile(door, options.configName);
  if (!options.dropFilePath.empty()) door.caller.DropFilePath = options.dropFilePath;
  door.caller.DropType = DropTypeFromPath(door.caller.DropFilePath);

  door.state.IrqText = options.irqText;
  door.state.AddrText = options.addrText;
  if (options.ps2Table) door.serial.ComUsePs2Table();
  door.state.LockedSpeed = options.lockedSpeed;
  if (!options.dropType.empty()) door.caller.DropType = options.dropType;

  if (ShareLoaded() != 0) {
    door.state.NetworkMode = kKitFlagOn;
    SetShareRetry(door, kShareRetries, kShareRetryDelay);
  } else {
    door.state.NetworkMode = 0;
  }
  if (options.network) door.state.NetworkMode = kKitFlagOn;
  door.state.CommandLine = options.rest;

  SetSharedSettings(door);
  HandOver(door);
  door.caller.TimeCredit = 0;
}

}  // namespace harrow
