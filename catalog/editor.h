// The entry editor: adds a board (menu key "A") or changes the chosen entry
// (after Change's selection), writing the record before asking whether
// anything is to be changed, so a wrong answer never loses an entry.
#pragma once

namespace harrow {

struct Catalog;

// Opens the catalog and runs the editor in add mode.
void AddEntry(Catalog& catalog);
// Runs the editor on the open catalog: change mode when EditMode is "C"
// (with CurrentRecord chosen and loaded), add mode otherwise. Leaves with
// the catalog closed and the text lists made.
void RunEditor(Catalog& catalog);

}  // namespace harrow
