#include "doorkit/status_line.h"

#include <stdexcept>

namespace harrow {

void StatusLine(Door& door) { throw std::logic_error("unbuilt: StatusLine"); }

}  // namespace harrow
