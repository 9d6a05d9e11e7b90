// How the catalog prints: centred texts and prompts, rules, the kit's paging
// prompts, and lines that mix the catalog's own labels, which carry the kit's
// colour codes, with text that callers typed into the catalog. Typed text is
// shown exactly as stored: an "@" in a board name or comment is printed, never
// taken for a colour code or macro that would clear, stall or recolour the
// screens of other callers.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace harrow {

struct Door;

struct LinePiece {
  std::string_view text;
  bool typed = false;
};
inline LinePiece Markup(std::string_view text) { return {text, false}; }
inline LinePiece Typed(std::string_view text) { return {text, true}; }

// Shows text on both screens in the current colour, codes and all.
void PrintTyped(Door& door, std::string_view text);

// Prints the pieces as one line in the colour (which colours the text up to
// the first code of a label), then the line ends.
void PrintPieces(Door& door, int colour, std::initializer_list<LinePiece> pieces, int lineEnds = 1);

// count copies of the single horizontal line character.
std::string Rule(int count);

// The text centred on the line, in the colour, with one line end.
void PrintCentred(Door& door, std::string_view text, int colour);
// A centred prompt; the answer (at most maxLength characters, ended by
// Enter) is left in InputText.
void AskCentred(Door& door, std::string_view prompt, int maxLength, int colour);
// The kit's More prompt: "Y", "N" or "C".
std::string MorePrompt(Door& door);
void PressAnyKey(Door& door);

}  // namespace harrow
