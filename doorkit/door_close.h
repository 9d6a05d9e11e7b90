// Ending the call: the sign-off, the drop-file write-back, the port close.
#pragma once

namespace harrow {

struct Door;

[[noreturn]] void DoorClose(Door& door);
// Carrier lost: the local message, BaudRate local from then on, DoorClose.
[[noreturn]] void LostCarrier(Door& door);
// The caller hung up while the call cannot end yet (the sysop is in a
// shell): the drop file goes back now as the close after the lost carrier
// writes it, since the board ends the door soon after a hang-up. The close
// that follows does not write it again.
void WriteBackForLostCaller(Door& door);
// Waits the seconds while watching the carrier; a lost carrier ends the call.
void CarrierWait(Door& door, int seconds);

}  // namespace harrow
