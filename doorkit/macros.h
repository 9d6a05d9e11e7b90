// Macros between two "@" characters in printed texts.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

struct Door;

// The expansion of a macro text (both "@" included); an unknown name gives
// an empty text. Action macros act before returning.
std::string ExpandMacro(Door& door, std::string_view macro);

}  // namespace harrow
