#include "services/system_log.h"

#include <syslog.h>

namespace harrow {

namespace {

constexpr const char* kLogIdent = "harrowfile";

}  // namespace

// The log is opened at the first message, so that a door that has nothing
// to say never connects to it.
void LogToSystem(std::string_view message) {
  static const bool opened = [] {
    openlog(kLogIdent, LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  syslog(LOG_ERR, "%.*s", static_cast<int>(message.size()), message.data());
}

}  // namespace harrow
