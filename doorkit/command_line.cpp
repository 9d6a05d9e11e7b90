#include "doorkit/command_line.h"

#include "doorkit/drop_files/drop_table.h"
#include "support/number_text.h"

namespace harrow {

namespace {

constexpr char kBlank = ' ';

constexpr int kLargestPlainSpeed = 32767;
constexpr double kSpeedCodeDivisor = 100;

constexpr std::string_view kDeviceSwitch = "DEVICE=";
constexpr std::string_view kDropFileSwitch = "DROPFILE=";
constexpr std::string_view kConnectSwitch = "CONNECT=";
constexpr std::string_view kSocketSwitch = "SOCKET=";
constexpr std::string_view kLockedSwitch = "LOCKED:";
constexpr int kNoDescriptor = -1;

// The command line in two spellings cut at the same positions: upper-cased
// for matching, and as typed for the values that keep their case.
class CommandText {
 public:
  explicit CommandText(std::string_view arguments) {
    const auto start = arguments.find_first_not_of(kBlank);
    typed_ = start == std::string_view::npos ? std::string() : std::string(arguments.substr(start));
    upper_ = UpperCase(typed_);
  }

  // The first word, cut together with the blank behind it.
  std::string TakeFirstWord() {
    const auto blank = upper_.find(kBlank);
    std::string word = upper_.substr(0, blank);
    Cut(0, blank == std::string::npos ? upper_.size() : blank + 1);
    return word;
  }

  // A plain switch: cut its letters when found; true when found.
  bool TakeKeyword(std::string_view keyword) {
    const auto at = upper_.find(keyword);
    if (at == std::string::npos) return false;
    Cut(at, at + keyword.size());
    return true;
  }

  // A switch with a value: the word from the keyword up to the next blank
  // is returned (keyword included) and cut with that blank. typedWord gets
  // the same word as it was typed.
  bool TakeWord(std::string_view keyword, std::string& word, std::string* typedWord = nullptr) {
    const auto at = upper_.find(keyword);
    if (at == std::string::npos) return false;
    const auto blank = upper_.find(kBlank, at);
    const auto wordEnd = blank == std::string::npos ? upper_.size() : blank;
    word = upper_.substr(at, wordEnd - at);
    if (typedWord != nullptr) *typedWord = typed_.substr(at, wordEnd - at);
    Cut(at, blank == std::string::npos ? upper_.size() : blank + 1);
    return true;
  }

  // A switch whose value is free text: the value as it was typed, its
  // letter case kept.
  void TakeTypedValue(std::string_view keyword, std::string& value) {
    std::string word, typedWord;
    if (TakeWord(keyword, word, &typedWord)) value = typedWord.substr(keyword.size());
  }

  std::string Rest() const { return Trim(upper_); }
  std::string TypedRest() const { return Trim(typed_); }

 private:
  // Keeps the text before from and everything from to on.
  void Cut(std::size_t from, std::size_t to) {
    upper_.erase(from, to - from);
    typed_.erase(from, to - from);
  }

  std::string typed_;
  std::string upper_;
};

// A descriptor number as typed; anything but plain digits names none.
int DescriptorNumber(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
    return kNoDescriptor;
  return RoundToInt32(NumericValue(text));
}

}  // namespace

int16_t LockedSpeedCode(double speed) {
  if (speed > kLargestPlainSpeed) return RoundToInt16(-speed / kSpeedCodeDivisor);
  return RoundToInt16(speed);
}

std::string JoinArguments(int argc, const char* const* argv) {
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) arguments += kBlank;
    arguments += argv[i];
  }
  return arguments;
}

// DEVICE=, DROPFILE= and CONNECT= are cut first, right after the file name:
// their values are free text and must not be mistaken for another switch
// ("/dev/LOCAL0" holds LOCAL, "/bbs/node1/DOOR32.SYS" holds DOOR32). The
// rest follow in their fixed order; of the type switches the last one in
// that order wins, wherever it stands on the line.
CommandLineOptions ParseCommandLine(std::string_view arguments) {
  CommandText text(arguments);
  CommandLineOptions options;
  options.configName = text.TakeFirstWord();

  text.TakeTypedValue(kDeviceSwitch, options.devicePath);
  text.TakeTypedValue(kDropFileSwitch, options.dropFilePath);
  text.TakeTypedValue(kConnectSwitch, options.connectTo);
  std::string socketWord;
  if (text.TakeWord(kSocketSwitch, socketWord))
    options.socketHandle = DescriptorNumber(socketWord.substr(kSocketSwitch.size()));
  text.TakeWord("IRQ=", options.irqText);
  text.TakeWord("ADDR=&H", options.addrText);
  options.ps2Table = text.TakeKeyword("PS2");
  std::string lockedWord;
  if (text.TakeWord(kLockedSwitch, lockedWord))
    options.lockedSpeed = LockedSpeedCode(NumericValue(lockedWord.substr(kLockedSwitch.size())));
  if (text.TakeKeyword(kLocalCallType)) options.dropType = kLocalCallType;
  for (const DropFileType& row : DropFileTypes()) {
    if (!row.switchWord.empty() && text.TakeKeyword(row.switchWord))
      options.dropType = std::string(row.type);
  }
  options.network = text.TakeKeyword("NETWORK");
  options.standardIo = text.TakeKeyword("STDIO");
  options.plainSocket = text.TakeKeyword("PLAIN");
  options.utf8 = text.TakeKeyword("UTF8");
  options.rest = text.Rest();
  options.restTyped = text.TypedRest();
  return options;
}

}  // namespace harrow
