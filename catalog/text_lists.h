// The two text lists of the whole catalog for the board's file area: a plain
// list and one with ANSI colours, rewritten after every change.
#pragma once

#include <string_view>

namespace harrow {

struct Catalog;

extern const std::string_view kPlainColumnHeader;
extern const std::string_view kColourColumnHeader;

// Writes both lists from the catalog. Each list is replaced as a whole once
// complete, keeping what the sysop set up for it (see FileReplacement), so
// that two nodes never mix their output and a list that fails part-way
// leaves the previous one whole. A list the door may not write ends the call
// through the error handler.
void MakeTextLists(Catalog& catalog);

}  // namespace harrow
