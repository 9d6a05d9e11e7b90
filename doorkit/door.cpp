#include "doorkit/door.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "doorkit/file_table.h"
#include "services/console.h"
#include "services/screen/local_screen.h"
#include "services/serial/serial_driver.h"
#include "support/number_text.h"
#include "support/text_file_reader.h"

namespace harrow {

struct Door::Seams {
  LocalScreen screen;
  SerialDriver serial;
  FileTable files;
  std::optional<TextFileReader> configFile;
};

Door::Door(Console& console, Clock& clock)
    : seams_(std::make_unique<Seams>()),
      screen(seams_->screen),
      serial(seams_->serial),
      files(seams_->files),
      configFile(seams_->configFile),
      console(&console),
      clock(&clock) {
  // The console pointer is read at each beep, so a replaced console is followed.
  screen.SetBeep([this] { this->console->Beep(); });
}

// Defined here because deleting Seams needs its complete type.
Door::~Door() = default;

// A whole port number is the usual case and needs no rounding.
int CallerPort(const Door& door) {
  const float port = door.caller.CommPort;
  constexpr float kHighestPort = std::numeric_limits<int16_t>::max();
  // The range test guards the cast, undefined for values int cannot hold; 2 returns directly, 2.5
  // or NaN goes to RoundToInt16.
  if (port >= -kHighestPort && port <= kHighestPort && port == std::trunc(port))
    return static_cast<int>(port);
  return RoundToInt16(port);
}

}  // namespace harrow
