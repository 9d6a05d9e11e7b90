// Ending the call: the sign-off, the drop-file write-back, the port close.
#pragma once

namespace harrow {

struct Door;

[[noreturn]] void DoorClose(Door& door);
// Carrier lost: the local message, BaudRate local from then on, DoorClose.
[[noreturn]] void LostCarrier(Door& door);
// Waits the seconds while watching the carrier; a lost carrier ends the call.
void CarrierWait(Door& door, int seconds);

}  // namespace harrow
