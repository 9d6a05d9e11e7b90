// Linux terminal access for the serial driver. The line settings are read
// and written with the termios2 ioctls, so that any speed can be set and a
// line found at a custom speed is put back exactly; <asm/termbits.h>, which
// declares them, clashes with <termios.h> and is therefore used in this
// file's source alone. The modem-control lines go through TIOCMGET/TIOCMSET.
#pragma once

#include <cstddef>
#include <cstdint>

namespace harrow {

// Room for the kernel's struct termios2 (checked in the source).
constexpr size_t kLineSettingsSize = 64;

// A line as it was found: its settings and, where the device has them, its
// modem-control lines.
struct SavedLine {
  alignas(8) unsigned char settings[kLineSettingsSize] = {};
  int modemLines = 0;
  bool hasModemLines = false;
};

enum class LineKind {
  SerialDevice,    // a terminal with a real line: speed and format apply
  PseudoTerminal,  // no speed, no modem lines
  Stream,          // a socket or pipe: no terminal settings at all
};

struct LineFormat {
  int dataBits = 8;
  int parity = 0;  // 0 none, 1 odd, 2 even, 3 mark, 4 space
  int stopBits = 1;
  bool applySpeed = false;
  uint32_t bitsPerSecond = 0;
};

struct ModemLines {
  bool carrierDetect = false;
  bool ringIndicator = false;
  bool dataSetReady = false;
  bool clearToSend = false;
};

bool IsTerminal(int descriptor);
LineKind KindOfLine(int descriptor);
bool SaveLine(int descriptor, SavedLine& line);
// Async-signal-safe: only ioctl calls.
bool RestoreLine(int descriptor, const SavedLine& line);
// Raw mode with the given format from the settings found: no echo, no
// translation, no flow-control characters, receiver on, CLOCAL set so that
// the kernel never hangs up the descriptor under the door (the carrier is
// watched through the modem lines instead), HUPCL cleared so that closing
// never drops DTR.
bool ApplyRawLine(int descriptor, const SavedLine& found, const LineFormat& format);
// DTR and RTS on, as an opened port has them.
bool RaiseDtrAndRts(int descriptor);
bool ReadModemLines(int descriptor, ModemLines& lines);

}  // namespace harrow
