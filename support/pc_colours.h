// The sixteen PC text colours, by the numbers that the kit's prints, the
// local screen's attributes and the colour codes take. Backgrounds are the
// first eight; a foreground plus kBlinkAdd blinks.
#pragma once

namespace harrow::pc {

inline constexpr int kBlack = 0;
inline constexpr int kBlue = 1;
inline constexpr int kGreen = 2;
inline constexpr int kCyan = 3;
inline constexpr int kRed = 4;
inline constexpr int kMagenta = 5;
inline constexpr int kBrown = 6;
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kLightBlue = 9;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

// The bright colours start here: on the caller's screen they are the dark
// ones in bold.
inline constexpr int kFirstBright = kDarkGrey;
// Added to a foreground colour to make it blink.
inline constexpr int kBlinkAdd = 16;

}  // namespace harrow::pc
