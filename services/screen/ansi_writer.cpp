#include "services/screen/ansi_writer.h"

#include "services/screen/screen_buffer.h"

namespace harrow {

namespace {

constexpr std::array<uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

// Parameters of the "m" sequence.
constexpr int kSgrReset = 0;
constexpr int kSgrBright = 1;
constexpr int kSgrDim = 2;
constexpr int kSgrUnderline = 4;
constexpr int kSgrBlink = 5;
constexpr int kSgrReverse = 7;
constexpr int kSgrHidden = 8;
constexpr int kSgrForeground = 30;
constexpr int kSgrBackground = 40;
constexpr int kSgrColours = 8;
// Underline has no colour screen form; it shows as a blue foreground.
constexpr uint8_t kUnderlineColour = 1;

constexpr int kEraseWholeWindow = 2;
constexpr int kWordWrapMode = 7;

uint16_t OneIfZero(uint16_t value) { return value == 0 ? 1 : value; }

uint8_t WithForeground(uint8_t attribute, uint8_t colour) {
  return static_cast<uint8_t>((attribute & ~kForegroundBits) | colour);
}

uint8_t WithBackground(uint8_t attribute, uint8_t colour) {
  return static_cast<uint8_t>((attribute & ~kBackgroundBits) | (colour << kBackgroundShift));
}

uint8_t Reversed(uint8_t attribute) {
  const uint8_t foreground = attribute & kForegroundBits;
  const uint8_t background = (attribute & kBackgroundBits) >> kBackgroundShift;
  return WithBackground(WithForeground(attribute, background), foreground);
}

}  // namespace

uint8_t AnsiToPcColour(int ansiColour) { return kAnsiToPc[ansiColour & kForegroundBits]; }

AnsiCommand AnsiWriter::Take(uint8_t byte) {
  switch (AnsiState) {
    case kText:
      if (byte != kEscape) return AnsiCommand::kShow;
      AnsiState = kAfterEscape;
      AnsiCount = 0;
      AnsiParams.fill(0);
      return AnsiCommand::kNone;
    case kAfterEscape:
      if (byte == '[') {
        AnsiState = kInSequence;
        return AnsiCommand::kNone;
      }
      // Not a sequence after all: the ESC is dropped, the byte shown.
      AnsiState = kText;
      return AnsiCommand::kShow;
    default:
      return TakeParameterOrFinal(byte);
  }
}

AnsiCommand AnsiWriter::TakeParameterOrFinal(uint8_t byte) {
  if (byte == '=') return AnsiCommand::kNone;
  if (byte == ';') {
    if (AnsiCount < kMaxParams - 1) ++AnsiCount;
    return AnsiCommand::kNone;
  }
  if (byte >= '0' && byte <= '9') {
    // 16-bit arithmetic: an absurdly long number wraps and the moves that use
    // it are limited to the window anyway.
    AnsiParams[AnsiCount] = static_cast<uint16_t>(Current() * 10 + (byte - '0'));
    return AnsiCommand::kNone;
  }
  AnsiState = kText;
  return Final(byte);
}

AnsiCommand AnsiWriter::Final(uint8_t byte) const {
  switch (byte) {
    case 'A':  // cursor up
      return AnsiCommand::kCursorUp;
    case 'B':  // cursor down
      return AnsiCommand::kCursorDown;
    case 'C':  // cursor right
      return AnsiCommand::kCursorRight;
    case 'D':  // cursor left
      return AnsiCommand::kCursorLeft;
    case 'H':  // cursor position
    case 'f':  // horizontal and vertical position
      return AnsiCommand::kCursorPosition;
    case 's':  // save cursor
      return AnsiCommand::kSaveCursor;
    case 'u':  // restore cursor
      return AnsiCommand::kRestoreCursor;
    case 'J':  // erase display: only the whole-window form is understood
      return Current() == kEraseWholeWindow ? AnsiCommand::kClearWindow : AnsiCommand::kShow;
    case 'K':  // erase to the end of the line
      return AnsiCommand::kEraseToRight;
    case 'h':  // set mode: 7 is line wrap at word boundaries
      return Current() == kWordWrapMode ? AnsiCommand::kWordWrapOn : AnsiCommand::kNone;
    case 'l':  // reset mode
      return AnsiCommand::kWordWrapOff;
    case 'm':  // select graphic rendition
      return AnsiCommand::kSetRendition;
    default:  // not understood (also 11): shown as a character
      return AnsiCommand::kShow;
  }
}

int AnsiWriter::Count() const { return OneIfZero(Current()); }

int AnsiWriter::Row() const { return OneIfZero(AnsiParams[0]); }

int AnsiWriter::Column() const { return OneIfZero(AnsiParams[1]); }

uint8_t AnsiWriter::Rendition(uint8_t attribute) const {
  for (int i = 0; i <= AnsiCount; ++i) {
    const int value = AnsiParams[i];
    if (value == kSgrReset) {
      attribute = kPlainAttribute;
    } else if (value == kSgrBright) {
      attribute |= kBrightBit;
    } else if (value == kSgrDim) {
      attribute &= ~kBrightBit;
    } else if (value == kSgrUnderline) {
      attribute = WithForeground(attribute, kUnderlineColour);
    } else if (value == kSgrBlink) {
      attribute |= kBlinkBit;
    } else if (value == kSgrReverse) {
      attribute = Reversed(attribute);
    } else if (value == kSgrHidden) {
      attribute = 0;
    } else if (value >= kSgrForeground && value < kSgrForeground + kSgrColours) {
      attribute = WithForeground(attribute, AnsiToPcColour(value - kSgrForeground));
    } else if (value >= kSgrBackground && value < kSgrBackground + kSgrColours) {
      attribute = WithBackground(attribute, AnsiToPcColour(value - kSgrBackground));
    }
  }
  return attribute;
}

}  // namespace harrow
