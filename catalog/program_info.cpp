/*
 * Answers a request for the usage text or the version, going by the first command-line argument
 * alone. The whole answer goes back to the caller as one string, and an empty optional means that
 * the run goes on as usual. Printing and ending the program are therefore the caller's part, and
 * nothing here touches a file, a terminal or the door.
 */
#include "catalog/program_info.h"

#include "catalog/main_menu.h"

namespace harrow {

namespace {

// Both requests are compared whole and in this letter case, unlike the door's switches: "--HELP"
// is no request.
constexpr std::string_view kHelpRequest = "--help";
constexpr std::string_view kVersionRequest = "--version";

// The adjacent literals join into one string, so each line must carry its own line break or it
// would run into the next.
constexpr std::string_view kUsage =
    "Usage: harrowfile CONFIGFILE [switches]\n"
    "       harrowfile WATCH [-u user] [node]\n"
    "       harrowfile LISTS CONFIGFILE\n"
    "       harrowfile EXPORT CONFIGFILE json|html [path]\n"
    "       harrowfile CHECK CONFIGFILE [switches]\n"
    "       harrowfile --help | --version\n"
    "\n"
    "Runs the board catalog door for one caller on one node. CONFIGFILE is the\n"
    "door configuration; the switches may come in any letter case and order:\n"
    "\n"
    "  LOCAL             a call for the sysop at the keyboard, no drop file\n"
    "  DROPFILE=path     the drop file, in place of the configuration's line 1\n"
    "  DOOR32 DOORSYS PCB121 PCB122 RBBS WILDCAT\n"
    "                    the drop file's type (else it follows from its name)\n"
    "  STDIO             the caller is on standard input and output\n"
    "  SOCKET=n          the caller is on the open telnet socket n\n"
    "  PLAIN             that socket (or a DOOR32.SYS one) carries no telnet\n"
    "  CONNECT=host:port connect to a board waiting on a loopback port\n"
    "  DEVICE=path       the caller's device (serial port, modem, pseudo-terminal)\n"
    "  UTF8              the caller's terminal uses UTF-8\n"
    "  LOCKED:speed      the serial port is locked at this speed\n"
    "  IRQ=n ADDR=&Hxxx  the serial port's interrupt line and address\n"
    "  PS2               the port addresses of PS/2 machines\n"
    "  NETWORK           shared data files (always so on Linux)\n"
    "\n"
    "WATCH lists the running nodes; WATCH n shows node n's local screen and\n"
    "takes the sysop's keys (Ctrl-] detaches). Only the doors of one user are\n"
    "watched: -u names it (root names the board's user), else the one running it.\n"
    "LISTS remakes both text lists from Harrow.DAT, as the menu's M does.\n"
    "EXPORT writes the catalog as JSON or one HTML page, to path or standard output.\n"
    "CHECK reports what would stop or spoil a call started with those switches.\n"
    "\n"
    "Start-up messages go to the local screen, to standard error when that is\n"
    "not the caller's line, and to the system log (journalctl -t harrowfile).\n"
    "The door's exit status is always 0; a tool's is 1 when it fails.\n"
    "See harrowfile(1).\n";

// The string_view is copied into a std::string because the joining with + needs one; the result is
// "harrowfile 1.2" and a line break.
std::string VersionLine() { return "harrowfile " + std::string(kProgramVersion) + "\n"; }

}  // namespace

std::optional<std::string> ProgramInfoRequested(int argc, char** argv) {
  // With no argument argv[1] is a null pointer, from which no string_view may be built, so the
  // count is tested first.
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first == kHelpRequest) return std::string(kUsage);
  if (first == kVersionRequest) return VersionLine();
  // A request in any later place also ends here: "DOOR.CFG --help" is an ordinary run.
  return std::nullopt;
}

}  // namespace harrow
