#include "doorkit/comm_port.h"

#include <stdexcept>

namespace harrow {

void OpenCommPort(Door& door, const std::string& irqText, const std::string& addrText) { throw std::logic_error("unbuilt: OpenCommPort"); }
void RemoteWaiting(Door& door, float& count) { throw std::logic_error("unbuilt: RemoteWaiting"); }
void RemoteReadChar(Door& door, std::string& key) { throw std::logic_error("unbuilt: RemoteReadChar"); }

}  // namespace harrow
