// The door program: the catalog run on the sysop's terminal (or none) and
// the caller's line, always ending with exit status 0 and everything it took
// put back.
#include <exception>
#include <memory>
#include <string>

#include "catalog/main_menu.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/serial/serial_driver.h"
#include "services/signals.h"
#include "support/runtime_fault.h"

namespace {

std::string JoinArguments(int argc, char** argv) {
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += ' ';
    arguments += argv[i];
  }
  return arguments;
}

// Runs the door; returns what went wrong outside the catalog's own error
// handling, empty when the door closed normally.
std::string RunDoor(const std::string& arguments) {
  std::string failure;
  // The console outlives the door, so the terminal is given back only after
  // the door's last output.
  std::unique_ptr<harrow::Console> console =
      harrow::OpenConsole(harrow::CallerOnStandardIo(arguments));
  harrow::SystemClock clock;
  auto door = std::make_unique<harrow::Door>(*console, clock);
  try {
    harrow::RunCatalog(*door, arguments);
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
  return failure;
}

}  // namespace

int main(int argc, char** argv) {
  harrow::InstallSignalHandlers();
  const std::string failure = RunDoor(JoinArguments(argc, argv));
  if (!failure.empty()) harrow::ReportToSysop("Harrowfile stopped: " + failure);
  return 0;
}
