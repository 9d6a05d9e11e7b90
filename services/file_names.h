// DOS names are case-insensitive; Linux names are not. A name is resolved
// per path component: the exact name when it exists, else the one directory
// entry that matches ignoring case. Backslashes are directory separators.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

// The path to use on disk for a name as a configuration, drop file or the
// upper-cased command line gives it. A component that does not exist is
// kept as written (so a new file is created with the name as written).
std::string ResolvePath(std::string_view name);

}  // namespace harrow
