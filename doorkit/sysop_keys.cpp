#include "doorkit/sysop_keys.h"

#include <stdexcept>

namespace harrow {

void SysopKey(Door& door, std::string_view key, double& deadline) { throw std::logic_error("unbuilt: SysopKey"); }
void ChatStart(Door& door, ChatState& chat, int& maxLength) { throw std::logic_error("unbuilt: ChatStart"); }
void ChatEnd(Door& door, ChatState& chat, int& maxLength) { throw std::logic_error("unbuilt: ChatEnd"); }
void ChatWrap(Door& door) { throw std::logic_error("unbuilt: ChatWrap"); }
void EraseBack(Door& door, int column) { throw std::logic_error("unbuilt: EraseBack"); }
void SaveScreen(Door& door) { throw std::logic_error("unbuilt: SaveScreen"); }
void RestoreScreen(Door& door) { throw std::logic_error("unbuilt: RestoreScreen"); }

}  // namespace harrow
