#include "doorkit/door_init.h"

#include <stdexcept>

namespace harrow {

void DoorInit(Door& door, std::string_view arguments) { throw std::logic_error("unbuilt: DoorInit"); }
int FileExists(std::string_view name) { throw std::logic_error("unbuilt: FileExists"); }

}  // namespace harrow
