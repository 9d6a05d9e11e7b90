// The door's command line taken apart: the configuration file's name and
// the switches, without touching anything, so that it is parsed once and
// whatever needs a switch (start-up, the choice of the caller's line, the
// console) reads the same values.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/command_line_options.h"

namespace harrow {

// Takes the text after the program name apart (see CommandLineOptions).
CommandLineOptions ParseCommandLine(std::string_view arguments);

// The text after the program name, the arguments joined by blanks.
std::string JoinArguments(int argc, const char* const* argv);

// The LOCKED: speed as the port open takes it: a speed that fits 16 bits as
// it stands, a higher one as minus its hundreds (38400 -> -384, 57600 ->
// -576, 115200 -> -1152), the driver's codes for the fast speeds.
int16_t LockedSpeedCode(double speed);

}  // namespace harrow
