#include "doorkit/input.h"

#include <stdexcept>

namespace harrow {

void DoorInput(Door& door, std::string_view prompt, int lineEnds, int maxLength, int colour) { throw std::logic_error("unbuilt: DoorInput"); }
void InputField(Door& door, std::string_view prompt, int length, int bracketColour,
                int inputColour) { throw std::logic_error("unbuilt: InputField"); }
void EchoKey(Door& door, std::string_view key) { throw std::logic_error("unbuilt: EchoKey"); }
void BackspaceInput(Door& door, std::string& text) { throw std::logic_error("unbuilt: BackspaceInput"); }
std::string RemoteKey(Door& door) { throw std::logic_error("unbuilt: RemoteKey"); }

}  // namespace harrow
