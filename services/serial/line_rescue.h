// Putting every caller's line back however the program ends: fixed slots of
// saved line settings that a fatal signal restores from, and the live
// drivers whose lines a normal exit shuts down.
#pragma once

#include "services/serial/linux_termios.h"

namespace harrow {

// Installs the exit routine and the fatal-signal restore, once for the
// program.
void InstallLineRescue();

// Keeps the settings a line was found with for the fatal-signal restore,
// which may touch nothing but these fixed slots; the slot, or -1 when every
// slot is taken.
int ClaimEmergencySlot(int descriptor, const SavedLine& line);
// Frees the slot (nothing for -1) and sets it to -1.
void ReleaseEmergencySlot(int& slot);

// An owner of lines, such as a serial driver, whose shutdown the normal
// exit runs while it is registered.
struct LiveLineOwner {
  void* owner = nullptr;
  void (*shutdown)(void* owner) = nullptr;
};
void AddLiveLineOwner(const LiveLineOwner& owner);
void RemoveLiveLineOwner(void* owner);

}  // namespace harrow
