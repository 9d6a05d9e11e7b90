// Reading what the caller (or the sysop for the caller) types.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

struct Door;

constexpr int kHotKey = -1;       // maxLength: the first accepted key is the answer
constexpr int kChatLineEnds = 5;  // lineEnds: a sysop chat starts at once

// Prints the prompt and leaves the answer in InputText. Waits in the
// waiting room on the caller's line and the keyboard until a key, the next
// minute change or the next deadline.
void DoorInput(Door& door, std::string_view prompt, int lineEnds, int maxLength, int colour);
void InputField(Door& door, std::string_view prompt, int length, int bracketColour,
                int inputColour);
void EchoKey(Door& door, std::string_view key);
void BackspaceInput(Door& door, std::string& text);
std::string RemoteKey(Door& door);

}  // namespace harrow
