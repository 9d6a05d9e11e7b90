// PCBOARD.SYS: one record of 128 bytes at fixed offsets, in the older layout
// ("PCB14") and the newer one ("PCB121" on COM1, "PCB122" on COM2).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "doorkit/drop_files/drop_files.h"

namespace harrow {

struct CallerInfo;

constexpr std::size_t kPcbRecordSize = 128;

// Fill the caller record from the file's bytes; only the first 128 count.
// A shorter file throws DropFileFault.
void DecodePcb14(std::string_view content, CallerInfo& caller, LayoutRules& rules);
// Takes the port from caller.DropType ("PCB122" is COM2, the rest COM1).
void DecodePcb12(std::string_view content, CallerInfo& caller, LayoutRules& rules);

// The file written back: the file's own bytes with the door's fields put in
// at their offsets; every other byte, also past the record, stays as read.
std::string BuildPcb14(std::string_view content, const CallerInfo& caller);
// minutesLeftNow (see Pcb12MinutesLeftNow) goes into the record as seconds.
std::string BuildPcb12(std::string_view content, const CallerInfo& caller, float minutesLeftNow);
// The minutes handed back: what is left, never below 0, plus the credited
// minutes.
float Pcb12MinutesLeftNow(float minutesLeft, float timeCredit);

// Whether the two characters of the newer layout's graphics field ask for
// ANSI: "Y", "-1" or "1", blanks around them ignored.
bool Pcb12GraphicsOn(std::string_view field);

}  // namespace harrow
