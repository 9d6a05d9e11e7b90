#include "doorkit/prompts.h"

#include <string>

#include "doorkit/caller_line.h"
#include "doorkit/comm_port.h"
#include "doorkit/door.h"
#include "doorkit/input.h"
#include "doorkit/local_print.h"
#include "doorkit/open_file.h"
#include "doorkit/output.h"
#include "services/console.h"
#include "services/dos_services.h"
#include "services/screen/local_screen.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

constexpr std::string_view kMorePrompt = "More [@X0CY@X0E]es, [@X0CN@X0E]o, [@X0CC@X0E]ontinous? ";
constexpr std::string_view kPressPrompt =
    "                         Press [@X0CANY KEY@X0E] to continue:";
constexpr int kPromptColour = pc::kYellow;
constexpr int kNotFoundColour = pc::kLightRed;
constexpr std::string_view kErase = "\b \b";

constexpr std::size_t kCommandLetters = 4;
constexpr std::string_view kMoreCommand = "MORE";
constexpr std::string_view kPressCommand = "PRES";
constexpr std::string_view kReverseChar = "REVERSECHAR";
constexpr std::string_view kReverseBit = "REVERSEBIT";
constexpr unsigned char kAllBits = 255;

constexpr int kPageLines = 24;
constexpr int kNoMorePauses = 25;
constexpr char kStopBlank = ' ';
constexpr char kStopCtrlK = 11;
constexpr char kStopCtrlX = 24;

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
char ToUpper(char c) { return IsLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLower(char c) { return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsNameSeparator(char c) { return c == '.' || c == '\'' || c == ' '; }

// A name with capital initials: the first letter and every letter after a
// full stop, an apostrophe or a blank upper case, all others lower case.
std::string CapitalInitials(std::string_view argument) {
  std::string name = Trim(argument);
  if (name.empty()) return name;
  name[0] = ToUpper(name[0]);
  std::size_t i = 1;
  while (i < name.size()) {
    if (IsNameSeparator(name[i])) {
      if (i + 1 < name.size()) name[i + 1] = ToUpper(name[i + 1]);
      i += 2;
    } else {
      name[i] = ToLower(name[i]);
      ++i;
    }
  }
  return name;
}

// A name in a directory that does not exist names no file either.
std::string FileExistsAnswer(std::string_view name) {
  const int code = FindFirst(name, kFindAnyEntry);
  return code == kFindFileNotFound || code == kFindPathNotFound || code == kFindNoMoreFiles ? "N"
                                                                                            : "Y";
}

void RunCommand(Door& door, std::string_view name) {
  door.state.FuncCommand = std::string(name);
  DoorFunction(door);
}

bool IsStopKey(const std::string& key) {
  return key.size() == 1 && (key[0] == kStopBlank || key[0] == kStopCtrlK || key[0] == kStopCtrlX);
}

bool Exists(const std::string& name) { return FindFirst(name, kFindAnyEntry) == kFindFound; }

// The file to show: the graphics variant (the name followed by "G.") for a
// caller with ANSI when it exists. DOS reads a name ending in a dot as one
// without an extension, so the variant is also found without the dot.
std::string FileToShow(const Door& door, std::string_view name, int useGraphicsVariant) {
  const std::string plain(name);
  if (useGraphicsVariant != 1 || door.caller.GraphicsMode != 1) return plain;
  const std::string variant = plain + "G.";
  if (Exists(variant)) return variant;
  const std::string withoutDot = plain + "G";
  if (Exists(withoutDot)) return withoutDot;
  return plain;
}

// A stop key from the sysop or the caller; a caller's key is read only when
// something waits.
bool StopRequested(Door& door) {
  const std::string localKey = door.console->LocalKey();
  std::string callerKey;
  float waiting = 0;
  RemoteWaiting(door, waiting);
  if (!localKey.empty() || waiting > 0) callerKey = RemoteKey(door);
  return IsStopKey(localKey) || IsStopKey(callerKey);
}

void ShowLines(Door& door, int number, int pageMode) {
  DoorState& state = door.state;
  door.screen.Buffer().SetCursorVisible(false);
  int pageLines = 0;
  bool stop = false;
  std::string line;
  while (!stop && ReadTextLine(door, number, line)) {
    PrintCoded(door, line);
    // File lines do not move the general line count.
    state.LineCount -= 1;
    NewLines(door, 1);
    if (StopRequested(door)) stop = true;
    ++pageLines;
    if (pageLines == kPageLines) {
      if (pageMode == 0) {
        pageLines = kNoMorePauses;
      } else {
        RunCommand(door, "MORE");
        if (state.FuncResult == "N") {
          stop = true;
        } else if (state.FuncResult == "C") {
          pageLines = kNoMorePauses;
        } else {
          pageLines = 0;
        }
      }
    }
  }
}

}  // namespace

std::string ShowMorePrompt(Door& door) {
  DoorState& state = door.state;
  state.LineCount = 0;
  state.NoLineEnd = kKitFlagOn;
  DoorPrint(door, kMorePrompt, 0, 0, kPromptColour);
  DoorInput(door, "", 0, kHotKey, kPromptColour);
  state.InputText = UpperCase(state.InputText);
  // Enter or any other key means yes.
  if (state.InputText != "Y" && state.InputText != "N" && state.InputText != "C")
    state.InputText = "Y";
  EraseLine(door);
  return state.InputText;
}

void ShowPressAnyKey(Door& door) {
  DoorState& state = door.state;
  state.LineCount = 0;
  state.NoLineEnd = kKitFlagOn;
  DoorPrint(door, kPressPrompt, 0, 0, kPromptColour);
  DoorInput(door, "", 0, kHotKey, kPromptColour);
  EraseLine(door);
}

// A page pause runs its prompt through DoorFunction, as an application
// would: FuncCommand names it and, after the More prompt, FuncResult holds
// the caller's answer, so that an application that pages can stop at "N".
void PagePause(Door& door, float pageMode) {
  if (pageMode == kPageWithMore) {
    door.state.FuncCommand = kMoreCommand;
  } else if (pageMode == kPageWithPressAnyKey) {
    door.state.FuncCommand = kPressCommand;
  } else {
    return;
  }
  DoorFunction(door);
}

void DoorFunction(Door& door) {
  DoorState& state = door.state;
  state.FuncCommand = UpperCase(state.FuncCommand);
  // Each test is made on the command as it was given, whatever a prompt run
  // by an earlier one does to the shared fields.
  const std::string command = state.FuncCommand;
  const std::string_view word = std::string_view(command).substr(0, kCommandLetters);

  if (word == "LTRI") state.FuncResult = TrimLeft(state.FuncArgument);
  if (word == "RTRI") state.FuncResult = TrimRight(state.FuncArgument);
  if (word == "UPPE") state.FuncResult = UpperCase(state.FuncArgument);
  if (word == "LOWE") state.FuncResult = LowerCase(state.FuncArgument);
  if (word == "DAYO") state.FuncResult = SignedText(DayOfWeek(*door.clock));
  if (word == kMoreCommand) state.FuncResult = ShowMorePrompt(door);
  if (word == kPressCommand) ShowPressAnyKey(door);
  if (word == "EXIS") state.FuncResult = FileExistsAnswer(state.FuncArgument);
  if (word == "NAME") state.FuncResult = CapitalInitials(state.FuncArgument);
  if (word == "CODE") {
    std::string coded = state.FuncArgument;
    CodeWithKey(coded, state.CodeKey);
    state.FuncResult = coded;
  }
  if (command.starts_with(kReverseChar)) {
    std::string reversed = state.FuncArgument;
    ReverseText(reversed);
    state.FuncResult = reversed;
  }
  if (command.starts_with(kReverseBit)) {
    std::string inverted = state.FuncArgument;
    XorWithByte(inverted, kAllBits);
    state.FuncResult = inverted;
  }
}

void EraseLine(Door& door) {
  const int column = LocalColumn(door);
  std::string erase;
  for (int i = 1; i < column; ++i) erase += kErase;
  if (erase.empty()) return;
  LocalPrint(door, erase, 0);
  RemoteSend(door, erase);
}

void ShowFile(Door& door, std::string_view name, int useGraphicsVariant, int pageMode,
              int waitAtEnd) {
  const std::string file = FileToShow(door, name, useGraphicsVariant);
  if (!Exists(file)) {
    DoorPrint(door, door.state.NotFoundText, 1, 1, kNotFoundColour);
  } else {
    const int number = OpenFile(door, file, "I", door.state.NetworkMode, 0);
    if (number > 0) {
      ShowLines(door, number, pageMode);
      CloseFile(door, number);
    }
  }
  if (waitAtEnd == 1) RunCommand(door, "PRES");
}

}  // namespace harrow
