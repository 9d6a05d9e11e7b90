// The More and press-any-key prompts, the string utility dispatcher and the
// file viewer.
#pragma once

#include <string_view>

namespace harrow {

struct Door;

// Runs FuncCommand (matched on its first four letters) on FuncArgument and
// leaves the answer in FuncResult.
void DoorFunction(Door& door);
void EraseLine(Door& door);
void ShowFile(Door& door, std::string_view name, int useGraphicsVariant, int pageMode,
              int waitAtEnd);

}  // namespace harrow
