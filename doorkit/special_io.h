// The kit's further screen helpers and the ANSI detection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace harrow {

struct Door;

void PrintIndented(Door& door, std::string_view text, int lineEnds);
void BracketPrint(Door& door, std::string_view text, int highlight, int lineEnds);
void PrintList(Door& door, const std::vector<std::string>& list, int centre, int count);
void RainbowPrint(Door& door, std::string_view text, int beep, int lineEnds, int startColour);
void PromptBox(Door& door, std::string_view text1, std::string_view text2, int colour2, int length,
               int colour1);
std::string PollKey(Door& door);
// 1 when the caller's terminal answers a cursor position request.
int DetectAnsi(Door& door);

}  // namespace harrow
