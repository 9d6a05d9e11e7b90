/*
 * Runs the catalog from door start to sign-off: reads the configuration, sets the sign-off lines,
 * then draws the menu and carries out choices until the door closes. The Catalog object carries
 * the state between the steps, with the chosen key in EditMode and the current step in StepNumber.
 * A RuntimeFault raised on the way ends in ErrorHandler, which reports that step.
 */
#include "catalog/main_menu.h"

#include <array>

#include "catalog/catalog_print.h"
#include "catalog/catalog_state.h"
#include "catalog/editor.h"
#include "catalog/error_handler.h"
#include "catalog/selection.h"
#include "catalog/text_lists.h"
#include "catalog/views.h"
#include "doorkit/door.h"
#include "doorkit/door_close.h"
#include "doorkit/door_init.h"
#include "doorkit/output.h"
#include "support/number_text.h"
#include "support/pc_colours.h"
#include "support/runtime_fault.h"
#include "support/text_file_reader.h"

namespace harrow {

namespace {

constexpr std::string_view kProgramName = "Harrowfile";
constexpr float kFilterKeysOn = 1;
constexpr float kTitleAndSignOff = 0;
constexpr float kNoTitle = 1;
constexpr std::string_view kBlankSignOff = "\xFF";  // shows as a blank, yet is not blank

constexpr int kMenuRuleWidth = 40;
constexpr int kMenuRuleColour = pc::kBlue;
constexpr int kMenuLineColour = pc::kGreen;
constexpr int kMenuPromptColour = pc::kRed;
constexpr int kMenuChoiceLength = 1;
constexpr std::string_view kFullPrompt = "Which one? <A S E D M C W R>";
constexpr std::string_view kShortPrompt = "Which one? <A S E R>";

// A fullOnly line must match a key that RunChoice guards with FullMenu: hiding the line does not
// by itself refuse the key.
struct MenuLine {
  std::string_view text;
  bool fullOnly;
};

constexpr std::array<MenuLine, 8> kMenuLines = {{
    {"                         A   -   Add to BBS catalog", false},
    {"                         S   -   View Short BBS catalog", false},
    {"                         E   -   View Extended BBS catalog", false},
    {"                         D   -   Delete BBS from catalog", true},
    {"                         M   -   Make text file list", true},
    {"                         C   -   Change a BBS entry", true},
    {"                         W   -   Who made entrys", true},
    {"                         R   -   Return to BBS", false},
}};

std::string ReadConfigLine(TextFileReader& reader) {
  std::string line;
  if (!reader.ReadLine(line))
    throw RuntimeFault{error_code::kPastEndOfFile, "configuration file ends early"};
  return line;
}

void ShowTitleScreen(Catalog& c) {
  Door& door = c.door;
  NewLines(door, 5);
  PrintCentred(door, door.state.ProgramName, 4);
  PrintCentred(door, "Version " + door.state.ProgramVersion, 1);
  NewLines(door, 3);
  PrintCentred(door, "Brought to you by", 7);
  PrintCentred(door, door.caller.BoardName, 14);
  NewLines(door, 6);
  PressAnyKey(door);
}

// The step is set first so that a short configuration file is reported as a start-up error. The
// configuration must be read before the sign-off lines and title, which both depend on TitleMode.
void StartUp(Catalog& c) {
  Door& door = c.door;
  c.StepNumber = step::kStartUp;
  ReadCatalogConfig(c);
  c.FullMenu = LocalMode(door) || door.caller.IsSysop == kKitFlagOn;
  door.state.FilterKeys = kFilterKeysOn;
  SetSignOffLines(c);
  if (c.config.TitleMode != kNoTitle) ShowTitleScreen(c);
}

void DrawMainMenu(Catalog& c) {
  Door& door = c.door;
  c.StepNumber = step::kMenu;
  ClearScreen(door);
  NewLines(door, 3);
  const std::string rule = Rule(kMenuRuleWidth);
  PrintCentred(door, rule, kMenuRuleColour);
  for (const MenuLine& line : kMenuLines)
    if (c.FullMenu || !line.fullOnly) DoorPrint(door, line.text, 0, 1, kMenuLineColour);
  PrintCentred(door, rule, kMenuRuleColour);
  NewLines(door, 2);
}

// Runs the chosen operation; false for a key that chooses nothing, which is
// asked again without redrawing the menu.
bool RunChoice(Catalog& c) {
  // A reference to EditMode, not a copy: RunEditor reads the same field and may turn "A" into "C"
  // during an add. The else-if chain compares nothing more once an operation has run.
  const std::string& key = c.EditMode;
  if (key == "A") {
    AddEntry(c);
  } else if (key == "S" || key == "E") {
    ShowCatalogView(c);
  } else if (c.FullMenu && key == "W") {
    ShowCatalogView(c);
  } else if (c.FullMenu && (key == "D" || key == "C")) {
    DeleteOrChangeEntry(c);
  } else if (c.FullMenu && key == "M") {
    // Q works like R though no prompt lists it.
    MakeTextLists(c);
  } else if (key == "R" || key == "Q") {
    NewLines(c.door, 2);
    DoorClose(c.door);
  } else {
    return false;
  }
  return true;
}

void ChooseFromMenu(Catalog& c) {
  Door& door = c.door;
  do {
    // Set again on each pass, so a failure while asking is logged under the menu choice and not
    // under an earlier step.
    c.StepNumber = step::kMenuChoice;
    AskCentred(door, c.FullMenu ? kFullPrompt : kShortPrompt, kMenuChoiceLength, kMenuPromptColour);
    c.EditMode = UpperCase(door.state.InputText);
  } while (!RunChoice(c));
}

}  // namespace

// Works once per door: the reader is released at the end, and a second call would raise the
// past-end error. The four text lines and the number must be read in exactly this order, as the
// file's position alone tells them apart.
void ReadCatalogConfig(Catalog& c) {
  Door& door = c.door;
  if (!door.configFile)
    throw RuntimeFault{error_code::kPastEndOfFile, "configuration file is not open"};
  TextFileReader& reader = *door.configFile;
  CatalogConfig& config = c.config;
  config.PlainListPath = ReadConfigLine(reader);
  config.ColourListPath = ReadConfigLine(reader);
  config.ListHeaderA = ReadConfigLine(reader);
  config.ListHeaderB = ReadConfigLine(reader);
  // Taken at its numeric value: a line without digits is 0.
  double titleMode = 0;
  if (!reader.ReadNumber(titleMode))
    throw RuntimeFault{error_code::kPastEndOfFile, "configuration file ends early"};
  config.TitleMode = static_cast<float>(titleMode);
  door.configFile.reset();
}

// Mode 0 alone gives the thank-you lines. Mode 2, for example, shows the title screen in StartUp
// but still gets the blank sign-off here.
void SetSignOffLines(Catalog& c) {
  DoorState& state = c.door.state;
  if (c.config.TitleMode == kTitleAndSignOff) {
    state.SignOffLine1 = "Thank you for using " + state.ProgramName;
    state.SignOffLine2 = "               Returning to " + c.door.caller.BoardName + " . . . .";
  } else {
    state.SignOffLine1 = std::string(kBlankSignOff);
    state.SignOffLine2 = std::string(kBlankSignOff);
  }
}

// Must run before StartUp and before any fault is handled: the title, the sign-off lines and the
// log entry all use these values.
void NameProgram(DoorState& state) {
  state.ProgramName = kProgramName;
  state.ProgramVersion = kProgramVersion;
}

void RunCatalogAfterInit(Catalog& c) {
  Door& door = c.door;
  NameProgram(door.state);
  try {
    c.StepNumber = step::kBeforeStart;
    ClearScreen(door);
    StartUp(c);
    // The loop has no exit of its own; it ends when DoorClose or an exception leaves it.
    while (true) {
      DrawMainMenu(c);
      ChooseFromMenu(c);
    }
  } catch (const RuntimeFault& fault) {
    // StepNumber still holds the step that was running when the fault was thrown, since unwinding
    // does not reset it.
    ErrorHandler(door, fault.code, c.StepNumber, fault.detail);
  }
}

void RunCatalog(Door& door, const CommandLineOptions& options,
                const std::function<void()>& started) {
  // DoorInit and started run outside the try block of RunCatalogAfterInit, so their faults go to
  // the caller and not to ErrorHandler. The callback comes after DoorInit because it may need the
  // caller's details; an empty one is skipped.
  DoorInit(door, options);
  if (started) started();
  Catalog catalog(door);
  RunCatalogAfterInit(catalog);
}

}  // namespace harrow
