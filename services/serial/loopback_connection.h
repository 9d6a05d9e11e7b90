// The door connecting to its board, for boards whose socket mode waits for
// the door on a loopback port instead of handing it a socket. Only a numeric
// loopback address is taken (no name is looked up), so the caller's line can
// never be sent off the machine, and only a port held by the door's own user
// is kept: another local user could listen on any free port.
#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/unique_fd.h"

namespace harrow {

struct LoopbackAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

// "host:port" with host 127.0.0.0/8 or ::1 (written bare or in brackets)
// and port 1 to 65535. Without a value, problem says what is wrong with
// the text, as the end of a sentence that starts with the text.
std::optional<LoopbackAddress> ParseLoopbackAddress(std::string_view text, std::string& problem);

// The outcome of a connection attempt: the connected socket, or why there
// is none ("Connection refused", "no answer within 5 seconds").
struct LoopbackConnection {
  UniqueFd socket;
  std::string problem;
};

// Connects within timeoutMilliseconds and gives up at once on a hang-up or
// termination signal. The socket is kept only when the port's other end
// belongs to the door's own user.
LoopbackConnection ConnectToLoopback(const LoopbackAddress& address, int timeoutMilliseconds);

}  // namespace harrow
