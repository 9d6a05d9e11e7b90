#include "doorkit/input.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "doorkit/call_clock.h"
#include "doorkit/caller_line.h"
#include "doorkit/comm_port.h"
#include "doorkit/door.h"
#include "doorkit/door_close.h"
#include "doorkit/door_wait.h"
#include "doorkit/escape_sequences.h"
#include "doorkit/local_print.h"
#include "doorkit/output.h"
#include "doorkit/status_line.h"
#include "doorkit/sysop_keys.h"
#include "doorkit/time_limits.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/signals.h"
#include "support/number_text.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

constexpr unsigned char kEnter = 13;
constexpr unsigned char kBackspace = 8;
// Most telnet and SSH clients send DEL for the Backspace key.
constexpr unsigned char kDelete = 127;
constexpr unsigned char kFirstPlainCode = 32;
constexpr unsigned char kLastPlainCode = 127;
constexpr char kExtendedKey = 0;
constexpr char kF10ScanCode = 68;
constexpr std::string_view kEscapeKey = "\x1b";
constexpr std::string_view kErase = "\b \b";
constexpr std::string_view kKeyboardExpired = "Sorry, but your keyboard time has expired!";

constexpr float kWarningMinutes = 7;  // below this the wait loop checks the time itself
constexpr int kExpiredColour = pc::kLightRed;
constexpr int kSysopChatColour = pc::kLightGreen;
constexpr int kChatWrapColumn = 79;
constexpr double kSecondsPerMinute = 60;
constexpr double kMillisecondsPerSecond = 1000;

// The state of one DoorInput call.
struct InputCall {
  std::string prompt;
  int lineEnds = 0;
  int maxLength = 0;
  int colour = 0;
  double deadline = 0;  // a SteadySecond
  std::string shownClock;
  float shownMinutes = 0;
  ChatState chat;
  // Set when the chat line may have reached the wrap column; the wrap is
  // looked at once per change, since a line without a blank leaves the
  // cursor where it is.
  bool wrapPending = false;
  // The last wait ended with something to read: typing may go on.
  bool typing = false;
  // The last wait ended with news from the caller's line alone: a key of
  // the caller's is taken and echoed before anything else is looked at.
  bool callerFirst = false;
};

int Whole(float value) { return RoundToInt16(value); }

bool IsExtended(const std::string& key) { return !key.empty() && key[0] == kExtendedKey; }

bool IsF10(const std::string& key) {
  return key.size() == 2 && IsExtended(key) && key[1] == kF10ScanCode;
}

// The prompt, its line ends, the text typed so far (after a chat, the text
// typed before it) and the input colour.
void ShowPrompt(Door& door, const InputCall& call) {
  DoorState& state = door.state;
  state.LineCount = 0;
  DoorPrint(door, call.prompt, 0, 0, call.colour);
  if (call.lineEnds > 0) NewLines(door, call.lineEnds);
  DoorPrint(door, state.InputText, 0, 0, Whole(state.InputColour));
  SetBothColours(door, Whole(state.InputColour));
}

// A termination request ends the call through the normal close. A hang-up
// ends it too: from the caller's line it is a lost carrier, in local mode
// the sysop's terminal is gone.
void EndOnSignal(Door& door) {
  if (TerminateReceived()) DoorClose(door);
  if (HangupReceived()) {
    if (!LocalMode(door)) LostCarrier(door);
    DoorClose(door);
  }
}

void RedrawStatusOnChange(Door& door, InputCall& call) {
  const std::string clockText = ClockText(door.clock->Now());
  if (clockText == call.shownClock && door.state.MinutesLeftNow == call.shownMinutes) return;
  call.shownClock = clockText;
  call.shownMinutes = door.state.MinutesLeftNow;
  StatusLine(door);
}

// The caller's next key, or empty. Under FilterKeys a caller's escape
// sequence is read whole and gives no key; tookByte tells that a byte was
// read all the same, so that the loop reads on before it waits.
std::string ReadCallerKey(Door& door, bool& tookByte) {
  tookByte = false;
  if (door.state.FilterKeys != kKitFlagOn) return RemoteKey(door);
  EscapeSequenceReader& sequences = door.state.CallerSequences;
  const double now = door.clock->Now().monotonicSeconds;
  std::optional<char> key = sequences.NextKey(now);
  if (!key) {
    const std::string byte = RemoteKey(door);
    if (byte.empty()) return {};
    tookByte = true;
    sequences.Take(static_cast<unsigned char>(byte.front()), now);
    key = sequences.NextKey(now);
  }
  return key ? std::string(1, *key) : std::string();
}

// The wait's time-out, cut short to the moment a caller's Escape that waits
// for the rest of its sequence becomes a key of its own.
int WaitWithEscape(const Door& door, int milliseconds) {
  const std::optional<double> escapeDeadline = door.state.CallerSequences.EscapeDeadline();
  if (!escapeDeadline) return milliseconds;
  const double toEscape = *escapeDeadline - door.clock->Now().monotonicSeconds;
  const double escapeMilliseconds = std::ceil(toEscape * kMillisecondsPerSecond);
  return static_cast<int>(std::clamp(escapeMilliseconds, 1.0, static_cast<double>(milliseconds)));
}

// Seconds until the next multiple of a minute on a clock reading.
double ToNextMinute(double seconds) {
  return kSecondsPerMinute - std::fmod(seconds, kSecondsPerMinute);
}

// Milliseconds until the next thing due: the next minute of the local clock
// (the status line shows it), of the absolute clock (the minutes left drop
// then, and with them the warnings and the end of the call) or the keyboard
// deadline. Nothing else changes while no key comes, so the wait sleeps
// until then.
int WaitMilliseconds(const Door& door, double deadline) {
  const ClockReading now = door.clock->Now();
  const double toDeadline = deadline - now.monotonicSeconds;
  const double seconds = std::min(
      {ToNextMinute(now.secondsSinceMidnight), ToNextMinute(now.epochSeconds), toDeadline});
  const double milliseconds = std::ceil(seconds * kMillisecondsPerSecond);
  return static_cast<int>(
      std::clamp(milliseconds, 1.0, kSecondsPerMinute * kMillisecondsPerSecond));
}

// Blocks until a key or a byte from the caller may wait, a signal came, the
// wall clock was set (what is due moved) or the time-out passed. While
// typing goes on the sysop's screen is drawn once it pauses; any other wait
// draws it first.
void WaitForInput(Door& door, InputCall& call, int timeoutMilliseconds) {
  WaitFor wait;
  wait.key = true;
  wait.milliseconds = timeoutMilliseconds;
  wait.draw = call.typing ? ScreenDraw::kOncePaused : ScreenDraw::kFirst;
  SendGathered(door);
  const WaitNews news = DoorWait(door, wait);
  call.typing = news.key || news.line;
  call.callerFirst = news.line && !news.key && !news.signal && !news.clockSet;
}

// The end of the input. During a chat Enter only starts a new chat line.
bool Finish(Door& door, InputCall& call) {
  DoorState& state = door.state;
  if (call.chat.running) {
    state.InputText.clear();
    state.LineCount -= 1;
    NewLines(door, 1);
    return false;
  }
  if (state.UpperInput == kKitFlagOn && !state.InputText.empty())
    state.InputText = UpperCase(state.InputText);
  if (state.NoLineEnd != kKitFlagOn) {
    NewLines(door, 1);
  } else {
    state.NoLineEnd = 0;
  }
  return true;
}

// A key that is not a sysop key: filtered, judged and echoed. True when the
// input has ended.
bool TakeKey(Door& door, InputCall& call, char key, bool fromCaller) {
  DoorState& state = door.state;
  const auto code = static_cast<unsigned char>(key);
  if (state.FilterKeys == kKitFlagOn && (code < kFirstPlainCode || code > kLastPlainCode) &&
      code != kEnter && code != kBackspace) {
    return false;
  }
  if (code == kEnter) return Finish(door, call);
  if (code == kBackspace || code == kDelete) {
    BackspaceInput(door, state.InputText);
    return false;
  }
  if (state.AllowedKeys.find(key) == std::string::npos) return false;

  const std::string keyText(1, key);
  if (call.maxLength == kHotKey) {
    state.InputText = keyText;
    EchoKey(door, keyText);
    return Finish(door, call);
  }
  if (call.maxLength > 0 && state.InputText.size() >= static_cast<std::size_t>(call.maxLength))
    return false;
  state.InputText += keyText;
  if (call.chat.running)
    SetBothColours(door, fromCaller ? Whole(state.InputColour) : kSysopChatColour);
  call.deadline = SteadySecond(door) + state.KeyTimeout;
  EchoKey(door, keyText);
  return false;
}

void StartChat(Door& door, InputCall& call) {
  ChatStart(door, call.chat, call.maxLength);
  call.wrapPending = true;
}

// Escape ends a chat: a chat-only call returns, any other shows its prompt
// again and goes on reading.
bool EndChat(Door& door, InputCall& call) {
  ChatEnd(door, call.chat, call.maxLength);
  if (call.lineEnds == kChatLineEnds) return true;
  ShowPrompt(door, call);
  return false;
}

// The caller's key that woke the wait, taken and echoed at once: the echo
// leaves before the checks of the next pass (signals, the time, the status
// line, the sysop's keys), which the key changes nothing of. Not in a chat,
// whose line wrap is looked at between keys. Nothing when the line held no
// key after all.
std::optional<bool> TakeCallerKeyFirst(Door& door, InputCall& call) {
  call.callerFirst = false;
  if (call.chat.running) return std::nullopt;
  bool tookByte = false;
  const std::string key = ReadCallerKey(door, tookByte);
  if (key.empty()) return std::nullopt;
  return TakeKey(door, call, key.front(), true);
}

// One pass of the wait loop; true when the input has ended. An input asked
// for inside a print (a More prompt in a list) first sends what the print
// has gathered: the prompt and the echoes reach the caller at once.
bool WaitPass(Door& door, InputCall& call) {
  DoorState& state = door.state;
  SendGathered(door);
  if (call.callerFirst) {
    if (const std::optional<bool> ended = TakeCallerKeyFirst(door, call)) return *ended;
  }
  EndOnSignal(door);

  state.MinutesLeftNow = MinutesLeft(door);
  if (state.MinutesLeftNow < kWarningMinutes) TimeWarnings(door, state.MinutesLeftNow);

  if (SteadySecond(door) >= call.deadline) {
    DoorPrint(door, kKeyboardExpired, 1, 1, kExpiredColour);
    DoorClose(door);
  }

  if (call.chat.running && call.wrapPending) {
    call.wrapPending = false;
    if (LocalColumn(door) == kChatWrapColumn) {
      ChatWrap(door);
      return false;
    }
  }

  RedrawStatusOnChange(door, call);

  std::string key = door.console->LocalKey();
  if (IsExtended(key)) {
    if (IsF10(key) && !call.chat.running) {
      StartChat(door, call);
    } else {
      SysopKey(door, key, call.deadline);
    }
    return false;
  }
  if (key == kEscapeKey && call.chat.running) return EndChat(door, call);

  bool fromCaller = false;
  bool tookByte = false;
  if (key.empty()) {
    key = ReadCallerKey(door, tookByte);
    fromCaller = true;
  }
  if (tookByte && key.empty()) return false;
  if (key.empty()) {
    const int timeout = WaitWithEscape(door, WaitMilliseconds(door, call.deadline));
    WaitForInput(door, call, timeout);
    return false;
  }
  call.wrapPending = call.chat.running;
  return TakeKey(door, call, key.front(), fromCaller);
}

}  // namespace

void DoorInput(Door& door, std::string_view prompt, int lineEnds, int maxLength, int colour) {
  InputCall call;
  call.prompt = std::string(prompt);
  call.lineEnds = lineEnds;
  call.maxLength = maxLength;
  call.colour = colour;
  call.deadline = SteadySecond(door) + door.state.KeyTimeout;
  const KeyWaitScope keyWaits(door);

  if (lineEnds == kChatLineEnds) {
    StartChat(door, call);
  } else {
    door.state.InputText.clear();
    ShowPrompt(door, call);
  }
  while (!WaitPass(door, call)) {
  }
}

void InputField(Door& door, std::string_view prompt, int length, int bracketColour,
                int inputColour) {
  const std::string promptText(prompt);
  // Colour codes in the prompt count, as the field has always been placed.
  door.state.IndentNext = static_cast<float>(promptText.size());
  const std::string field =
      "(" + std::string(static_cast<std::size_t>(std::max(length, 0)), '-') + ")";
  DoorPrint(door, field, 0, 1, bracketColour);
  DoorInput(door, promptText, 0, length, inputColour);
}

void EchoKey(Door& door, std::string_view key) {
  const DoorState& state = door.state;
  if (state.EchoOff != 0) return;
  const std::string echo = state.EchoMask.empty() ? std::string(key) : state.EchoMask;
  LocalPrint(door, echo, 0);
  RemoteSend(door, echo);
}

void BackspaceInput(Door& door, std::string& text) {
  if (text.empty()) return;
  text.pop_back();
  LocalPrint(door, kErase, 0);
  RemoteSend(door, kErase);
}

std::string RemoteKey(Door& door) {
  if (LocalMode(door)) return {};
  float waiting = 0;
  RemoteWaiting(door, waiting);
  if (waiting <= 0) return {};
  std::string key;
  RemoteReadChar(door, key);
  return key;
}

}  // namespace harrow
