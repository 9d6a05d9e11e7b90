#include "doorkit/local_logon.h"

#include <stdexcept>

namespace harrow {

void LocalLogon(Door& door) { throw std::logic_error("unbuilt: LocalLogon"); }

}  // namespace harrow
