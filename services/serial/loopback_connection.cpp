#include "services/serial/loopback_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "services/signals.h"

namespace harrow {

namespace {

constexpr uint8_t kLoopbackNet = 127;
constexpr unsigned long kHighestPort = 65535;
constexpr const char* kNotLoopback = "is not a loopback address (127.0.0.0/8 or ::1)";
// The board's end of a fresh connection shows in the kernel's socket table
// a moment after connect() returns at the latest; it is looked for this
// many times, this far apart.
constexpr int kOwnerLookups = 20;
constexpr int kOwnerLookupPauseMilliseconds = 10;
// The columns of a row of /proc/net/tcp and tcp6 that are used.
constexpr std::size_t kLocalColumn = 1, kRemoteColumn = 2, kUidColumn = 7;
constexpr const char* kSocketTables[] = {"/proc/net/tcp", "/proc/net/tcp6"};

bool IsLoopback(const in_addr& address) {
  uint8_t first = 0;
  std::memcpy(&first, &address.s_addr, 1);
  return first == kLoopbackNet;
}

std::optional<uint16_t> PortNumber(std::string_view text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != text.npos)
    return std::nullopt;
  const unsigned long port = std::stoul(std::string(text));
  if (port == 0 || port > kHighestPort) return std::nullopt;
  return static_cast<uint16_t>(port);
}

// The host part without the brackets an IPv6 address may be written in.
std::string_view Unbracketed(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return host.substr(1, host.size() - 2);
  return host;
}

// How the kernel's socket tables write an address and port: each 32-bit
// word of the address in hexadecimal as the machine holds it, a colon, the
// port in hexadecimal.
std::string TableForm(const void* address, std::size_t bytes, uint16_t networkPort) {
  std::string form;
  char word[9];
  for (std::size_t at = 0; at < bytes; at += sizeof(uint32_t)) {
    uint32_t value = 0;
    std::memcpy(&value, static_cast<const uint8_t*>(address) + at, sizeof value);
    std::snprintf(word, sizeof word, "%08X", value);
    form += word;
  }
  char port[6];
  std::snprintf(port, sizeof port, ":%04X", ntohs(networkPort));
  return form + port;
}

// The forms an endpoint can have in the tables: an IPv4 endpoint also as
// the IPv4-mapped IPv6 address a dual-stack listener's connections carry.
std::vector<std::string> TableForms(const sockaddr_storage& endpoint) {
  if (endpoint.ss_family == AF_INET6) {
    const auto& six = reinterpret_cast<const sockaddr_in6&>(endpoint);
    return {TableForm(&six.sin6_addr, sizeof six.sin6_addr, six.sin6_port)};
  }
  const auto& four = reinterpret_cast<const sockaddr_in&>(endpoint);
  in6_addr mapped{};
  mapped.s6_addr[10] = 0xFF;
  mapped.s6_addr[11] = 0xFF;
  std::memcpy(&mapped.s6_addr[12], &four.sin_addr, sizeof four.sin_addr);
  return {TableForm(&four.sin_addr, sizeof four.sin_addr, four.sin_port),
          TableForm(&mapped, sizeof mapped, four.sin_port)};
}

bool OneOf(const std::string& text, const std::vector<std::string>& forms) {
  for (const std::string& form : forms) {
    if (text == form) return true;
  }
  return false;
}

// The user holding the other end of a loopback connection: the row of the
// socket tables whose local end is this socket's peer and whose remote end
// is this socket.
std::optional<uid_t> LookUpPeerOwner(const std::vector<std::string>& ours,
                                     const std::vector<std::string>& theirs) {
  for (const char* table : kSocketTables) {
    std::ifstream rows(table);
    std::string row;
    std::getline(rows, row);  // the column names
    while (std::getline(rows, row)) {
      std::istringstream columns(row);
      std::vector<std::string> column;
      std::string value;
      while (column.size() <= kUidColumn && columns >> value) column.push_back(value);
      if (column.size() <= kUidColumn) continue;
      if (OneOf(column[kLocalColumn], theirs) && OneOf(column[kRemoteColumn], ours))
        return static_cast<uid_t>(std::stoul(column[kUidColumn]));
    }
  }
  return std::nullopt;
}

// Waits up to the time-out for the socket's events; false when a hang-up
// or termination signal came first or the time ran out.
bool AwaitSocket(int socket, short events, int milliseconds) {
  pollfd watched[] = {{socket, events, 0}, {SignalDescriptor(), POLLIN, 0}};
  while (!EndRequested()) {
    const int ready = poll(watched, 2, milliseconds);
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0 && watched[0].revents != 0 && !EndRequested();
  }
  return false;
}

std::optional<uid_t> PeerOwner(int socket) {
  sockaddr_storage local{}, peer{};
  socklen_t localLength = sizeof local, peerLength = sizeof peer;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
      getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
    return std::nullopt;
  const std::vector<std::string> ours = TableForms(local), theirs = TableForms(peer);
  for (int lookup = 0; lookup < kOwnerLookups && !EndRequested(); ++lookup) {
    if (const std::optional<uid_t> owner = LookUpPeerOwner(ours, theirs)) return owner;
    AwaitSocket(-1, 0, kOwnerLookupPauseMilliseconds);
  }
  return std::nullopt;
}

LoopbackConnection Failed(std::string problem) { return {UniqueFd(), std::move(problem)}; }

}  // namespace

std::optional<LoopbackAddress> ParseLoopbackAddress(std::string_view text, std::string& problem) {
  const std::size_t colon = text.rfind(':');
  const std::optional<uint16_t> port =
      colon == text.npos ? std::nullopt : PortNumber(text.substr(colon + 1));
  const std::string host(Unbracketed(text.substr(0, colon == text.npos ? 0 : colon)));
  LoopbackAddress parsed;
  if (port) {
    auto& four = reinterpret_cast<sockaddr_in&>(parsed.address);
    auto& six = reinterpret_cast<sockaddr_in6&>(parsed.address);
    if (inet_pton(AF_INET, host.c_str(), &four.sin_addr) == 1) {
      if (!IsLoopback(four.sin_addr)) {
        problem = kNotLoopback;
        return std::nullopt;
      }
      four.sin_family = AF_INET;
      four.sin_port = htons(*port);
      parsed.length = sizeof four;
      return parsed;
    }
    if (inet_pton(AF_INET6, host.c_str(), &six.sin6_addr) == 1) {
      if (!IN6_IS_ADDR_LOOPBACK(&six.sin6_addr)) {
        problem = kNotLoopback;
        return std::nullopt;
      }
      six.sin6_family = AF_INET6;
      six.sin6_port = htons(*port);
      parsed.length = sizeof six;
      return parsed;
    }
  }
  problem = "is not a numeric address and port (such as 127.0.0.1:2323)";
  return std::nullopt;
}

LoopbackConnection ConnectToLoopback(const LoopbackAddress& address, int timeoutMilliseconds) {
  UniqueFd socket(
      ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.IsOpen()) return Failed(std::strerror(errno));
  const auto* target = reinterpret_cast<const sockaddr*>(&address.address);
  if (connect(socket.Get(), target, address.length) != 0) {
    if (errno != EINPROGRESS) return Failed(std::strerror(errno));
    if (!AwaitSocket(socket.Get(), POLLOUT, timeoutMilliseconds)) {
      if (EndRequested()) return Failed("stopped by a signal");
      return Failed("no answer within " + std::to_string(timeoutMilliseconds / 1000) + " seconds");
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(socket.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) return Failed(std::strerror(error));
  }
  const std::optional<uid_t> owner = PeerOwner(socket.Get());
  if (!owner) return Failed("the port's owner cannot be told");
  if (*owner != geteuid())
    return Failed("the port is held by user " + std::to_string(*owner) +
                  ", not by the door's user");
  fcntl(socket.Get(), F_SETFL, fcntl(socket.Get(), F_GETFL) & ~O_NONBLOCK);
  return {std::move(socket), {}};
}

}  // namespace harrow
