// What the program says about itself when asked with "--help" or
// "--version": answered before anything is read, opened or shown, so a sysop
// can ask without a configuration, a terminal or a caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harrow {

// The text to print on standard output when the first argument asks for the
// usage or the version; nothing when the program is to run as usual.
std::optional<std::string> ProgramInfoRequested(int argc, char** argv);

}  // namespace harrow
