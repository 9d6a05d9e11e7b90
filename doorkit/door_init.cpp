#include "doorkit/door_init.h"

#include <cstdint>
#include <string>

#include "doorkit/call_clock.h"
#include "doorkit/comm_port.h"
#include "doorkit/door.h"
#include "doorkit/door_close.h"
#include "doorkit/drop_files/drop_common.h"
#include "doorkit/drop_files/drop_table.h"
#include "doorkit/file_exists.h"
#include "doorkit/line_choice.h"
#include "doorkit/local_logon.h"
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

const char* const kExampleLine1 = "Example: DOOR DOORCONF.CFG        (for local or remote use)";
const char* const kExampleLine2 = "         DOOR DOORCONF.CFG LOCAL  (for local mode use)";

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
  if (name == kLocalCallType)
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

// The line the command line names is known before the first message, so
// that none can reach the caller's line.
void KeepReportsOffNamedLine(const CommandLineOptions& options) {
  if (const auto named = LineNamedOnCommandLine(options, DeviceIsOwnTerminal(options)))
    KeepReportsOffLine(*named);
}

// A word the door does not know (a typing error, a switch of another door)
// is named where the sysop looks; the call goes on without it.
void WarnOfLeftOver(const CommandLineOptions& options) {
  if (!options.restTyped.empty())
    ReportToSysop("Not a switch the door knows, ignored: " + options.restTyped);
}

// Lines 1 to 4 of the configuration, then DROPFILE= in place of line 1.
void ReadConfiguration(Door& door, const CommandLineOptions& options) {
  CheckConfigName(door, options.configName);
  ReadConfigFile(door, options.configName);
  if (!options.dropFilePath.empty()) door.caller.DropFilePath = options.dropFilePath;
}

// The drop file's name decides the type, a type switch overrides it.
std::string DropTypeOf(const Door& door, const CommandLineOptions& options) {
  if (!options.dropType.empty()) return options.dropType;
  return DropTypeFromPath(door.caller.DropFilePath);
}

void TakeSettings(Door& door, const CommandLineOptions& options) {
  if (options.ps2Table) door.serial.ComUsePs2Table();
  door.state.LockedSpeed = options.lockedSpeed;
  if (ShareLoaded() != 0) {
    door.state.NetworkMode = kKitFlagOn;
    SetShareRetry(door, kShareRetries, kShareRetryDelay);
  } else {
    door.state.NetworkMode = 0;
  }
  if (options.network) door.state.NetworkMode = kKitFlagOn;
  door.state.CommandLine = options.rest;
  SetSharedSettings(door);
}

// The caller's line, chosen once from the command line and what the drop
// file said; a local call opens none.
void OpenCallersLine(Door& door, const CommandLineOptions& options, const LayoutRules& rules) {
  const CallersLine line =
      ChooseCallersLine(options, DropFileLineOf(options, door.caller, rules.localCall));
  KeepReportsOffLine(line);
  if (line.source == LineSource::kLocal) {
    door.caller.BaudRate = kLocalBaudRate;
    door.caller.CommPort = 0;
  }
  if (!LocalMode(door)) OpenCommPort(door, line, options.irqText, options.addrText);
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

bool CallerOnStandardIo(const CommandLineOptions& options) {
  const auto named = LineNamedOnCommandLine(options, DeviceIsOwnTerminal(options));
  return named && named->source == LineSource::kStandardIo;
}

void ConnectKit(Door& door) {
  door.hooks.lineLost = LostCarrier;
  door.hooks.endRequested = DoorClose;
  door.hooks.timeWarnings = TimeWarnings;
  door.hooks.timeWarningsFrom = kFirstWarningMinutes;
  door.hooks.pagePause = PagePause;
  door.hooks.expandMacro = ExpandMacro;
}

void StartFromDropFile(Door& door, const CommandLineOptions& options) {
  const DropFileType* row = FindDropType(door.caller.DropType);
  if (row == nullptr) return;  // only a test sets a type no row has
  const LayoutRules rules = ReadDropFile(door, row->decode);
  FinishLogon(door, rules);
  OpenCallersLine(door, options, rules);
  StartCallClock(door);
}

void DoorInit(Door& door, const CommandLineOptions& options) {
  ConnectKit(door);
  DefineLocalWindows(door);
  KeepReportsOffNamedLine(options);
  WarnOfLeftOver(options);
  ReadConfiguration(door, options);
  door.caller.DropType = DropTypeOf(door, options);
  TakeSettings(door, options);
  if (door.caller.DropType == kLocalCallType) {
    LocalLogon(door);
  } else {
    StartFromDropFile(door, options);
  }
  door.caller.TimeCredit = 0;
}

void DoorInit(Door& door, std::string_view arguments) {
  DoorInit(door, ParseCommandLine(arguments));
}

}  // namespace harrow
