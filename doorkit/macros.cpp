#include "doorkit/macros.h"

#include <stdexcept>

namespace harrow {

std::string ExpandMacro(Door& door, std::string_view macro) { throw std::logic_error("unbuilt: ExpandMacro"); }

}  // namespace harrow
