/*
 * Reads and rewrites the 128-byte PCBOARD.SYS record in its two layouts, which share the flags at
 * the front and differ in the fields after them. Each public decoder and builder first checks the
 * length, because the field helpers below index the record without any check of their own. The
 * decoders look only at the first 128 bytes, while the builders copy the whole content and
 * overwrite single fields in place, so offsets and length stay as they were. Numbers are held
 * either as text or as little-endian binary, and each kind has its own pair of helpers.
 */
#include "doorkit/drop_files/drop_pcboard.h"

#include <bit>
#include <cstdint>

#include "doorkit/caller_info.h"
#include "doorkit/drop_files/drop_common.h"
#include "support/fixed_field.h"
#include "support/number_text.h"

namespace harrow {

namespace {

// Both layouts.
constexpr std::size_t kScreenFlagAt = 0;
constexpr std::size_t kPrinterFlagAt = 2;
constexpr std::size_t kPageBellAt = 4;
constexpr std::size_t kCallerAlarmAt = 6;
constexpr std::size_t kFlagWidth = 2;
constexpr std::size_t kSysopFlagAt = 8;

// The older layout.
constexpr std::size_t kGraphicsAt = 11;
constexpr std::size_t kOpenSpeedAt = 13;
constexpr std::size_t kConnectSpeedAt = 18;
constexpr std::size_t kSpeedWidth = 5;
constexpr std::size_t kRecordNumberAt = 23;
constexpr std::size_t kPasswordAt = 40;
constexpr std::size_t kPasswordWidth = 12;
constexpr std::size_t kByteLimitAt = 63;
constexpr std::size_t kConferenceAt = 65;
constexpr std::size_t kCreditMinutesAt = 78;
constexpr std::size_t kUserNameAt = 84;
constexpr std::size_t kUserNameWidth = 25;
constexpr std::size_t kMinutesAllowedAt = 109;
constexpr std::size_t kNodeAt = 111;
constexpr std::size_t kMsgNumberAt = 121;
constexpr std::size_t kPortCharAt = 125;

// The newer layout.
constexpr std::size_t kNewSpeedAt = 10;
constexpr std::size_t kNewSpeedWidth = 4;
constexpr std::size_t kNewUserNameAt = 14;
constexpr std::size_t kNewUserNameWidth = 27;
constexpr std::size_t kNewGraphicsAt = 56;
constexpr std::size_t kNewGraphicsWidth = 2;
constexpr std::size_t kNewRecordNumberAt = 70;
constexpr std::size_t kSecondsLeftAt = 76;
// The flag is two bytes wide here and one in the older layout, so each builder writes it itself
// and PutFlags leaves it out.
constexpr std::size_t kNewSysopFlagWidth = 2;

constexpr float kSevenDataBits = 7;
constexpr double kSecondsPerMinute = 60;
constexpr char kLocalSpeedMark = 'L';

// Little-endian fields, coded byte by byte so the host's order never matters.
uint32_t UnsignedAt(std::string_view record, std::size_t offset, std::size_t width) {
  uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = (value << 8) | static_cast<uint8_t>(record[offset + i]);
  }
  return value;
}

// The cast brings the sign back: the bytes FF FF are 65535 unsigned and -1 here.
int16_t Int16At(std::string_view record, std::size_t offset) {
  return static_cast<int16_t>(UnsignedAt(record, offset, sizeof(int16_t)));
}

int32_t Int32At(std::string_view record, std::size_t offset) {
  return static_cast<int32_t>(UnsignedAt(record, offset, sizeof(int32_t)));
}

// The four bytes are taken as the bit pattern of a single, not converted as a number; BuildPcb12
// writes them the same way.
float SingleAt(std::string_view record, std::size_t offset) {
  return std::bit_cast<float>(UnsignedAt(record, offset, sizeof(float)));
}

uint8_t ByteAt(std::string_view record, std::size_t offset) {
  return static_cast<uint8_t>(record[offset]);
}

double TextNumberAt(std::string_view record, std::size_t offset, std::size_t width) {
  return NumericValue(record.substr(offset, width));
}

// The reverse of UnsignedAt, lowest byte first: 300 in two bytes is stored as 2C 01. Signed values
// are cast to unsigned by the callers, which keeps their bits.
void PutUnsigned(std::string& record, std::size_t offset, std::size_t width, uint32_t value) {
  for (std::size_t i = 0; i < width; ++i) {
    record[offset + i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
}

// Replaces exactly as many characters as the text has, so the record keeps its length. A text
// shorter than its field would leave the old tail standing, which is why the flags are padded to
// their width first; a longer one would run into the next field.
void PutText(std::string& record, std::size_t offset, std::string_view text) {
  record.replace(offset, text.size(), text);
}

// A name field: the padding after the name is blanks in the layout, NULs as
// some boards write it; neither belongs to the name.
std::string NameAt(std::string_view record, std::size_t offset, std::size_t width) {
  std::string_view name = record.substr(offset, width);
  // The length 2 is given because the set holds a NUL, at which a plain literal would end. Blanks
  // inside the name stay, and a field of nothing but padding gives an empty name.
  const auto end = name.find_last_not_of(std::string_view(" \0", 2));
  return std::string(end == std::string_view::npos ? std::string_view() : name.substr(0, end + 1));
}

void RequireRecord(std::string_view content) {
  if (content.size() < kPcbRecordSize) {
    throw DropFileFault{"is " + std::to_string(content.size()) + " bytes long; " +
                        std::to_string(kPcbRecordSize) + " bytes expected"};
  }
}

void DecodeFlags(std::string_view record, CallerInfo& caller) {
  caller.ScreenFlag = static_cast<float>(TextNumberAt(record, kScreenFlagAt, kFlagWidth));
  caller.PrinterFlag = static_cast<float>(TextNumberAt(record, kPrinterFlagAt, kFlagWidth));
  caller.PageBell = static_cast<float>(TextNumberAt(record, kPageBellAt, kFlagWidth));
  caller.CallerAlarm = static_cast<float>(TextNumberAt(record, kCallerAlarmAt, kFlagWidth));
  // One character carries both wishes, so a file can switch on only one of them. Any other
  // character leaves both fields as the record had them; nothing is cleared here.
  const char sysopFlag = record[kSysopFlagAt];
  if (sysopFlag == 'N') caller.SysopNext = kBoardFlagOn;
  if (sysopFlag == 'X') caller.ExitAfterCall = kBoardFlagOn;
}

// A flag as the record holds it: "-1" or "0", padded with blanks.
std::string FlagText(float flag) { return FitToWidth(PlainNumberText(flag), kFlagWidth); }

// "X" when the board is to exit after the call, else "N" when the sysop
// wants the board next, else a blank.
char SysopFlagChar(const CallerInfo& caller) {
  char flag = ' ';
  if (caller.SysopNext == kBoardFlagOn) flag = 'N';
  // Tested last so that "X" replaces an "N" set just before.
  if (caller.ExitAfterCall == kBoardFlagOn) flag = 'X';
  return flag;
}

void PutFlags(std::string& record, const CallerInfo& caller) {
  PutText(record, kPageBellAt, FlagText(caller.PageBell));
  PutText(record, kCallerAlarmAt, FlagText(caller.CallerAlarm));
  PutText(record, kScreenFlagAt, FlagText(caller.ScreenFlag));
  PutText(record, kPrinterFlagAt, FlagText(caller.PrinterFlag));
}

}  // namespace

void DecodePcb14(std::string_view content, CallerInfo& caller, LayoutRules& rules) {
  RequireRecord(content);
  const std::string_view record = content.substr(0, kPcbRecordSize);
  DecodeFlags(record, caller);

  const char graphics = record[kGraphicsAt];
  // A "7" also means no graphics, but sets seven data bits; any other character leaves DataBits
  // alone.
  caller.GraphicsMode = graphics == 'Y' ? 1 : 0;
  if (graphics == '7') caller.DataBits = kSevenDataBits;

  double speed = TextNumberAt(record, kOpenSpeedAt, kSpeedWidth);
  // The second speed field counts only when the first is 0: 0 and 2400 give 2400. An "L" at the
  // start of the second field overrides both and gives 1, yet it does not make the call local; the
  // port character below decides that.
  if (speed == 0) speed = TextNumberAt(record, kConnectSpeedAt, kSpeedWidth);
  caller.BaudRate = record[kConnectSpeedAt] == kLocalSpeedMark ? 1 : RoundToInt32(speed);

  caller.RecordNumber = Int16At(record, kRecordNumberAt);
  caller.Password = record.substr(kPasswordAt, kPasswordWidth);
  caller.ByteLimit = Int16At(record, kByteLimitAt);
  // Read as an unsigned byte, so conference 200 stays 200 instead of turning negative.
  caller.Conference = ByteAt(record, kConferenceAt);
  caller.UserName = NameAt(record, kUserNameAt, kUserNameWidth);
  caller.MinutesAllowed = Int16At(record, kMinutesAllowedAt);
  caller.NodeNumber = ByteAt(record, kNodeAt);
  caller.MsgNumber = Int32At(record, kMsgNumberAt);
  caller.PortName = std::string("COM") + record[kPortCharAt] + ":";

  // Only COM1 is told apart; port "0" or a blank means the call is local.
  caller.CommPort = caller.PortName == "COM1:" ? 1 : 2;
  rules.localCall = caller.PortName == "COM0:" || caller.PortName == "COM :";
}

void DecodePcb12(std::string_view content, CallerInfo& caller, LayoutRules&) {
  RequireRecord(content);
  const std::string_view record = content.substr(0, kPcbRecordSize);
  DecodeFlags(record, caller);

  caller.BaudRate = record[kNewSpeedAt] == kLocalSpeedMark
                        ? 1
                        : RoundToInt32(TextNumberAt(record, kNewSpeedAt, kNewSpeedWidth));
  caller.UserName = NameAt(record, kNewUserNameAt, kNewUserNameWidth);
  caller.GraphicsMode = Pcb12GraphicsOn(record.substr(kNewGraphicsAt, kNewGraphicsWidth)) ? 1 : 0;
  caller.RecordNumber = Int16At(record, kNewRecordNumberAt);
  // The record holds seconds and the caller record whole minutes: 1800 seconds become 30.
  caller.MinutesAllowed =
      static_cast<float>(WholeDown(SingleAt(record, kSecondsLeftAt) / kSecondsPerMinute));

  // DropType must be set before decoding, since the port is taken from it and not from the
  // record's bytes.
  const bool secondPort = caller.DropType == "PCB122";
  caller.PortName = secondPort ? "COM2:" : "COM1:";
  caller.CommPort = secondPort ? 2 : 1;
}

bool Pcb12GraphicsOn(std::string_view field) {
  // The whole trimmed field has to match, so "1" counts on either side of the field, but "10" does
  // not.
  const std::string setting = Trim(field);
  return setting == "Y" || setting == "-1" || setting == "1";
}

std::string BuildPcb14(std::string_view content, const CallerInfo& caller) {
  RequireRecord(content);
  std::string record(content);
  const int16_t creditMinutes = Int16At(record, kCreditMinutesAt);
  PutUnsigned(record, kMsgNumberAt, sizeof(int32_t), static_cast<uint32_t>(caller.MsgNumber));
  PutFlags(record, caller);
  record[kSysopFlagAt] = SysopFlagChar(caller);
  // The credit is added to what the file holds now: 10 in the file and a TimeCredit of 5 give 15.
  // Building again from the result would add the credit a second time.
  PutUnsigned(record, kCreditMinutesAt, sizeof(int16_t),
              static_cast<uint16_t>(RoundToInt16(creditMinutes + caller.TimeCredit)));
  PutText(record, kPasswordAt, caller.Password.View());
  return record;
}

float Pcb12MinutesLeftNow(float minutesLeft, float timeCredit) {
  // The floor is applied before the credit, so overdrawn time does not eat into it: -3 left and 10
  // credited give 10, not 7.
  return (minutesLeft > 0 ? minutesLeft : 0) + timeCredit;
}

std::string BuildPcb12(std::string_view content, const CallerInfo& caller, float minutesLeftNow) {
  RequireRecord(content);
  std::string record(content);
  PutFlags(record, caller);
  PutText(record, kSysopFlagAt,
          FitToWidth(std::string(1, SysopFlagChar(caller)), kNewSysopFlagWidth));
  // 17.5 minutes are stored as the single 1050, the unit DecodePcb12 divides by 60.
  const float secondsLeft = minutesLeftNow * static_cast<float>(kSecondsPerMinute);
  PutUnsigned(record, kSecondsLeftAt, sizeof(float), std::bit_cast<uint32_t>(secondsLeft));
  return record;
}

}  // namespace harrow
