/*
 * Reads, changes and puts back a terminal's settings and modem-control lines through ioctl calls
 * on a descriptor the caller supplies. SaveLine takes the snapshot that both ApplyRawLine and
 * RestoreLine work from, so it has to succeed before either is called. KindOfLine sorts
 * descriptors into those with terminal settings and those without. Nothing is remembered here
 * between calls; the snapshot belongs to the caller.
 */
#include "services/serial/linux_termios.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>

namespace harrow {

namespace {

static_assert(sizeof(termios2) <= kLineSettingsSize);

// Character-device majors of pseudo-terminals: the old BSD masters and
// slaves, the UNIX98 slaves, and /dev/ptmx (major 5, minor 2).
constexpr unsigned kBsdPtyMasterMajor = 2;
constexpr unsigned kBsdPtySlaveMajor = 3;
constexpr unsigned kFirstUnix98SlaveMajor = 136;
constexpr unsigned kLastUnix98SlaveMajor = 143;
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;

struct SpeedConstant {
  uint32_t bitsPerSecond;
  tcflag_t constant;
};
constexpr SpeedConstant kSpeedConstants[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},
    {150, B150},     {300, B300},     {600, B600},     {1200, B1200},
    {1800, B1800},   {2400, B2400},   {4800, B4800},   {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// Views the raw bytes as the structure SaveLine copied in; the buffer's 8-byte alignment makes the
// cast fit.
const termios2& SettingsOf(const SavedLine& line) {
  return *reinterpret_cast<const termios2*>(line.settings);
}

bool IsPseudoTerminalDevice(dev_t device) {
  const unsigned deviceMajor = major(device);
  if (deviceMajor == kBsdPtyMasterMajor || deviceMajor == kBsdPtySlaveMajor) return true;
  if (deviceMajor >= kFirstUnix98SlaveMajor && deviceMajor <= kLastUnix98SlaveMajor) return true;
  return deviceMajor == kPtmxMajor && minor(device) == kPtmxMinor;
}

tcflag_t ParityFlags(int parity) {
  switch (parity) {
    case 1:
      return PARENB | PARODD;
    case 2:
      return PARENB;
    case 3:
      return PARENB | PARODD | CMSPAR;
    case 4:
      return PARENB | CMSPAR;
    default:
      return 0;
  }
}

tcflag_t SizeFlags(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    default:
      return CS8;
  }
}

void SetSpeed(termios2& settings, uint32_t bitsPerSecond) {
  // Clears the output speed and the separate input speed. With the input bits left at zero, Linux
  // uses the output speed for both directions.
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  for (const SpeedConstant& speed : kSpeedConstants) {
    if (speed.bitsPerSecond == bitsPerSecond) {
      settings.c_cflag |= speed.constant;
      return;
    }
  }
  // A speed without a constant goes in as a plain number: 14400 is not in the table, so BOTHER is
  // set and both fields hold 14400.
  settings.c_cflag |= BOTHER;
  settings.c_ispeed = bitsPerSecond;
  settings.c_ospeed = bitsPerSecond;
}

}  // namespace

bool IsTerminal(int descriptor) {
  termios2 settings;
  return ioctl(descriptor, TCGETS2, &settings) == 0;
}

LineKind KindOfLine(int descriptor) {
  if (!IsTerminal(descriptor)) return LineKind::Stream;
  struct stat status;
  if (fstat(descriptor, &status) == 0 && S_ISCHR(status.st_mode) &&
      IsPseudoTerminalDevice(status.st_rdev)) {
    return LineKind::PseudoTerminal;
  }
  // Also reached when fstat fails: a terminal not proved to be a pseudo-terminal counts as a real
  // line.
  return LineKind::SerialDevice;
}

bool SaveLine(int descriptor, SavedLine& line) {
  // Reset first, so a failed save leaves zeros and no modem lines rather than an older snapshot.
  line = SavedLine{};
  termios2 settings;
  if (ioctl(descriptor, TCGETS2, &settings) != 0) return false;
  std::memcpy(line.settings, &settings, sizeof settings);
  // A terminal without modem lines still counts as saved; the flag makes RestoreLine skip them.
  line.hasModemLines = ioctl(descriptor, TIOCMGET, &line.modemLines) == 0;
  return true;
}

bool RestoreLine(int descriptor, const SavedLine& line) {
  // A failure here does not stop the modem lines from being put back; the result is true only if
  // every step worked.
  bool restored = ioctl(descriptor, TCSETS2, &SettingsOf(line)) == 0;
  if (line.hasModemLines) {
    // Only the two outputs are ours to put back; the rest are inputs.
    int outputs = line.modemLines & (TIOCM_DTR | TIOCM_RTS);
    int current = 0;
    if (ioctl(descriptor, TIOCMGET, &current) == 0) {
      current = (current & ~(TIOCM_DTR | TIOCM_RTS)) | outputs;
      restored = ioctl(descriptor, TIOCMSET, &current) == 0 && restored;
    } else {
      restored = false;
    }
  }
  return restored;
}

bool ApplyRawLine(int descriptor, const SavedLine& found, const LineFormat& format) {
  // Starting from the saved settings keeps whatever is not changed below, such as hardware flow
  // control, and makes repeated calls independent of each other.
  termios2 settings = SettingsOf(found);
  settings.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | IUCLC);
  settings.c_oflag &= ~OPOST;
  settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // Size, parity and stop bits are cleared before the new ones are added, otherwise old and new
  // bits would mix.
  settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | HUPCL);
  settings.c_cflag |= SizeFlags(format.dataBits) | ParityFlags(format.parity) | CREAD | CLOCAL;
  if (format.stopBits == 2) settings.c_cflag |= CSTOPB;
  // A blocking read returns once at least one byte is there, with no timer.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  if (format.applySpeed) SetSpeed(settings, format.bitsPerSecond);
  return ioctl(descriptor, TCSETS2, &settings) == 0;
}

bool RaiseDtrAndRts(int descriptor) {
  // TIOCMBIS turns on just the bits given and leaves the other lines alone.
  int lines = TIOCM_DTR | TIOCM_RTS;
  return ioctl(descriptor, TIOCMBIS, &lines) == 0;
}

bool ReadModemLines(int descriptor, ModemLines& lines) {
  int bits = 0;
  // On failure the caller's structure stays untouched.
  if (ioctl(descriptor, TIOCMGET, &bits) != 0) return false;
  lines.carrierDetect = (bits & TIOCM_CAR) != 0;
  lines.ringIndicator = (bits & TIOCM_RNG) != 0;
  lines.dataSetReady = (bits & TIOCM_DSR) != 0;
  lines.clearToSend = (bits & TIOCM_CTS) != 0;
  return true;
}

}  // namespace harrow
