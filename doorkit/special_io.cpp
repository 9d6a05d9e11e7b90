#include "doorkit/special_io.h"

#include <stdexcept>

namespace harrow {

void PrintIndented(Door& door, std::string_view text, int lineEnds) { throw std::logic_error("unbuilt: PrintIndented"); }
void BracketPrint(Door& door, std::string_view text, int highlight, int lineEnds) { throw std::logic_error("unbuilt: BracketPrint"); }
void PrintList(Door& door, const std::vector<std::string>& list, int centre, int count) { throw std::logic_error("unbuilt: PrintList"); }
void RainbowPrint(Door& door, std::string_view text, int beep, int lineEnds, int startColour) { throw std::logic_error("unbuilt: RainbowPrint"); }
void PromptBox(Door& door, std::string_view text1, std::string_view text2, int colour2,
               int length, int colour1) { throw std::logic_error("unbuilt: PromptBox"); }
std::string PollKey(Door& door) { throw std::logic_error("unbuilt: PollKey"); }
int DetectAnsi(Door& door) { throw std::logic_error("unbuilt: DetectAnsi"); }

}  // namespace harrow
