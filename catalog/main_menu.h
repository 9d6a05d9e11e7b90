// The catalog's main program: start-up after the kit, its own lines of the
// configuration file, the sign-off lines, the title screen and the menu.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace harrow {

// The version on the title screen, in "harrowfile --version" and in the
// Debian package.
inline constexpr std::string_view kProgramVersion = "1.2";

struct Catalog;
struct CommandLineOptions;
struct Door;
struct DoorState;

// Starts the kit with the command line's options and runs the catalog until
// the door closes; ends by throwing ProgramEnd. started runs once the kit
// knows the caller, before the catalog's first output.
[[noreturn]] void RunCatalog(Door& door, const CommandLineOptions& options,
                             const std::function<void()>& started = {});

// The steps after DoorInit, with the error handler in place: for tests that
// set up the door themselves.
[[noreturn]] void RunCatalogAfterInit(Catalog& catalog);

// Lines 5 to 9 of the configuration file; closes it. A file that ends
// early raises error 62.
void ReadCatalogConfig(Catalog& catalog);
void SetSignOffLines(Catalog& catalog);
// The program's name and version, as the title screen and the lists show them.
void NameProgram(DoorState& state);

}  // namespace harrow
