// The sysop's keys at the PC: flag toggles, return to board, exit to a
// shell, and the chat that runs inside DoorInput.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

struct Door;

// The values a chat puts aside and gives back.
struct ChatState {
  bool running = false;
  double startSecond = 0;  // a SteadySecond
  std::string savedInput;
  int savedMaxLength = 0;
  std::string savedAllowedKeys;
  std::string savedEchoMask;
};

// key is the character 0 followed by the scan code; deadline is the
// keyboard deadline, a SteadySecond.
void SysopKey(Door& door, std::string_view key, double& deadline);
void ChatStart(Door& door, ChatState& chat, int& maxLength);
void ChatEnd(Door& door, ChatState& chat, int& maxLength);
void ChatWrap(Door& door);
void EraseBack(Door& door, int column);
void SaveScreen(Door& door);
void RestoreScreen(Door& door);

}  // namespace harrow
