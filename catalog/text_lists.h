// The two text lists of the whole catalog for the board's file area: a plain
// list and one with ANSI colours, rewritten after every change.
#pragma once

#include <string_view>

namespace harrow {

struct Catalog;

extern const std::string_view kPlainColumnHeader;
extern const std::string_view kColourColumnHeader;
// The last line of both lists begins so; the program's version follows.
extern const std::string_view kListFooter;

// Writes both lists from the catalog. Each list is replaced as a whole once
// complete, keeping what the sysop set up for it (see FileReplacement), so
// that two nodes never mix their output and a list that fails part-way
// leaves the previous one whole. A list the door may not write ends the call
// through the error handler.
void MakeTextLists(Catalog& catalog);

// The lists themselves, as MakeTextLists writes them, without a word to the
// caller: false when a hang-up or termination request came first (both
// lists are then left as they were). A list that cannot be written throws
// RuntimeFault. For the sysop's tool that makes them outside a call.
bool WriteTextLists(Catalog& catalog);

}  // namespace harrow
