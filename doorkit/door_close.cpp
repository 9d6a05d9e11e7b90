#include "doorkit/door_close.h"

#include <stdexcept>

namespace harrow {

void DoorClose(Door& door) { throw std::logic_error("unbuilt: DoorClose"); }
void CarrierWait(Door& door, int seconds) { throw std::logic_error("unbuilt: CarrierWait"); }

}  // namespace harrow
