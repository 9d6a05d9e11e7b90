// The catalog application's state for one call: its configuration lines,
// the menu choice, the one record buffer, the open data file and the step
// of the flow that is running, which the error handler reports.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/catalog_file.h"
#include "catalog/catalog_record.h"

namespace harrow {

struct Door;

struct CatalogConfig {
  std::string PlainListPath;
  std::string ColourListPath;
  std::string ListHeaderA;
  std::string ListHeaderB;
  // 0 title screen and sign-off lines; 1 neither; other values title only.
  float TitleMode = 0;
};

// The numbered steps of the catalog's flow; a failure is logged with the
// step whose code was running, also when it arose inside a kit call.
namespace step {
constexpr int kBeforeStart = 0;
constexpr int kStartUp = 1;
constexpr int kMenu = 5;
constexpr int kMenuChoice = 10;
constexpr int kAddOpen = 40;
constexpr int kEditName = 50;
constexpr int kEditPhone = 51;
constexpr int kEditSysop = 52;
constexpr int kEditStorage = 53;
constexpr int kEditNetwork = 54;
constexpr int kEditNodes = 55;
constexpr int kEditHours = 56;
constexpr int kEditBaud = 57;
constexpr int kEditLocation = 58;  // location and comments
constexpr int kEditType = 59;
constexpr int kEditWrite = 60;
constexpr int kEditAgain = 65;
constexpr int kEditClose = 66;
constexpr int kListsEntries = 70;
constexpr int kListsEnd = 75;
constexpr int kViewOpen = 100;
constexpr int kShortList = 115;
constexpr int kShortListEnd = 120;
constexpr int kExtendedView = 150;
constexpr int kExtendedViewEnd = 155;
constexpr int kSelectionList = 200;
constexpr int kSelectionListEnd = 205;
constexpr int kSelectionAsk = 220;
constexpr int kSelectionConfirm = 222;
constexpr int kSelectionAct = 230;
constexpr int kWhoList = 300;
constexpr int kWhoListEnd = 320;
constexpr int kListPrefixes = 9000;
}  // namespace step

struct Catalog {
  explicit Catalog(Door& door) : door(door) {}

  Door& door;
  CatalogConfig config;
  // Local calls and the sysop see and may use Delete, Make, Change and Who.
  bool FullMenu = false;
  // The menu key last chosen, upper-cased; "C" puts the editor in change mode.
  std::string EditMode;
  int32_t CurrentRecord = 0;
  CatalogRecord record;
  CatalogFile file;
  int StepNumber = step::kBeforeStart;
};

// Closes every open data file (the catalog included), as the views and
// Delete do on their way back to the menu.
void CloseAllCatalogFiles(Catalog& catalog);

}  // namespace harrow
