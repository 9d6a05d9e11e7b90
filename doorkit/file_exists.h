// Whether a file is there, as start-up and the drop-file readers ask it.
#pragma once

#include <string_view>

namespace harrow {

// FileExists' answer for a file that is there; 0 when it is not.
inline constexpr int kFileIsThere = -1;

// kFileIsThere when a file of that name exists (letter case ignored), else
// 0. Only "file not found" and "no more files" count as absent: a name in a
// directory that does not exist counts as there, and the open that follows
// reports it.
int FileExists(std::string_view name);

}  // namespace harrow
