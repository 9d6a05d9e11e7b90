// The door program: the catalog run on the sysop's terminal (or none) and
// the caller's line, always ending with exit status 0 and everything it took
// put back; its local screen offered to watchers. "harrowfile WATCH [node]"
// is the watcher; LISTS, EXPORT and CHECK are the sysop's tools.
#include <strings.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_file.h"
#include "catalog/main_menu.h"
#include "catalog/program_info.h"
#include "catalog/sysop_tools.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/open_console.h"
#include "services/serial/serial_driver.h"
#include "services/signals.h"
#include "services/watch/run_directory.h"
#include "services/watch/watch_client.h"
#include "services/watch/watch_protocol.h"
#include "services/watch/watched_console.h"
#include "support/number_text.h"
#include "support/runtime_fault.h"

namespace {

// Offers the local screen on the node's watch socket. A door that cannot
// runs on without it and says why where the sysop looks.
void OfferLocalScreen(harrow::WatchedConsole& console, const harrow::Door& door) {
  const int node = harrow::RoundToInt32(door.caller.NodeNumber);
  std::string problem;
  if (node < 0 || node > harrow::kHighestWatchedNode) {
    problem = "node " + std::to_string(node) + " has no watch socket";
  } else {
    problem =
        console.StartWatch(harrow::DoorRunDirectory(), harrow::Hello{node, door.caller.UserName});
  }
  if (!problem.empty()) harrow::ReportToSysop("The local screen is not offered: " + problem);
}

// Nodes on other machines would lose adds on such a share; the call goes on
// as ever, and the sysop is told where the sysop looks.
void WarnOfLocalLocks() {
  const std::string warning = harrow::CatalogLockWarning();
  if (!warning.empty()) harrow::ReportToSysop("Warning: " + warning);
}

// Runs the door; returns what went wrong outside the catalog's own error
// handling, empty when the door closed normally.
std::string RunDoor(const harrow::CommandLineOptions& options) {
  std::string failure;
  // The console outlives the door, so the terminal is given back only after
  // the door's last output.
  std::unique_ptr<harrow::Console> localConsole =
      harrow::OpenConsole(harrow::CallerOnStandardIo(options));
  auto console = std::make_unique<harrow::WatchedConsole>(*localConsole);
  harrow::SystemClock clock;
  auto door = std::make_unique<harrow::Door>(*console, clock);
  try {
    harrow::RunCatalog(*door, options, [&] {
      OfferLocalScreen(*console, *door);
      WarnOfLocalLocks();
    });
  } catch (const harrow::ProgramEnd&) {
  } catch (const harrow::RuntimeFault& fault) {
    failure = "error " + std::to_string(fault.code) + " (" + fault.detail + ")";
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown failure";
  }
  door->serial.ShutdownAll();
  door.reset();
  console.reset();
  localConsole.reset();
  return failure;
}

bool IsWatchCommand(int argc, char** argv) {
  return argc >= 2 && strcasecmp(argv[1], "WATCH") == 0;
}

void RunWatchCommand(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 2, argv + argc);
  std::fputs(harrow::RunWatch(arguments).c_str(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto information = harrow::ProgramInfoRequested(argc, argv)) {
    std::fputs(information->c_str(), stdout);
    return 0;
  }
  harrow::InstallSignalHandlers();
  if (IsWatchCommand(argc, argv)) {
    RunWatchCommand(argc, argv);
    return 0;
  }
  if (const auto status = harrow::RunSysopTool({argv + 1, argv + argc})) return *status;
  const std::string failure = RunDoor(harrow::ParseCommandLine(harrow::JoinArguments(argc, argv)));
  if (!failure.empty()) harrow::ReportToSysop("Harrowfile stopped: " + failure);
  return 0;
}
