// The two text lists of the whole catalog for the board's file area: a plain
// list and one with ANSI colours, rewritten after every change.
#pragma once

#include <string_view>

namespace harrow {

struct Catalog;

extern const std::string_view kPlainColumnHeader;
extern const std::string_view kColourColumnHeader;

// Writes both lists from the catalog. Each list is written to a file of its
// own beside it and renamed over it once complete, so that two nodes never
// mix their output and a list that fails part-way leaves the previous one
// whole.
void MakeTextLists(Catalog& catalog);

}  // namespace harrow
