// The More and press-any-key prompts, the string utility dispatcher and the
// file viewer.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

struct Door;

// Runs FuncCommand (matched on its first four letters) on FuncArgument and
// leaves the answer in FuncResult.
void DoorFunction(Door& door);
// "More [Y]es, [N]o, [C]ontinous? ": the answer, "Y", "N" or "C" (any key
// but N and C is Y), also left in InputText.
std::string ShowMorePrompt(Door& door);
void ShowPressAnyKey(Door& door);
// What a full page waits with, as PageMode says: DoorFunction "MORE" (its
// answer in FuncResult) or "PRES".
void PagePause(Door& door, float pageMode);
void EraseLine(Door& door);
void ShowFile(Door& door, std::string_view name, int useGraphicsVariant, int pageMode,
              int waitAtEnd);

}  // namespace harrow
