// The door kit's shared state: output, input, dispatcher, time and start-up
// settings, one record visible to the application and the whole kit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "doorkit/escape_sequences.h"
#include "support/pc_colours.h"

namespace harrow {

// The kit's flag convention: its own switches (and CallerInfo::IsSysop) are
// on at 1, compared exactly; anything else is off.
inline constexpr float kKitFlagOn = 1;

// The two local windows: the caller's text (rows 1 to 23) and the status
// lines (rows 24 and 25).
inline constexpr int kMainWindow = 1;
inline constexpr int kStatusWindow = 2;
inline constexpr int kMainTopRow = 1, kMainBottomRow = 23;
inline constexpr int kStatusTopRow = 24, kStatusBottomRow = 25;

// The sharing retries DOS starts with, and that closing puts back.
inline constexpr int kDefaultShareRetries = 3;
inline constexpr int kDefaultShareRetryDelay = 1;

// PageMode's values: what a full page of lines waits with.
inline constexpr float kPageWithMore = 1;
inline constexpr float kPageWithPressAnyKey = 2;

// BlinkNext, ReverseVideo, LocalEchoOff, IgnoreCarrier, UpperInput,
// FilterKeys, NoLineEnd and NetworkMode are kit flags (on at kKitFlagOn);
// EchoOff hides the echo at any value but 0. Numbers are single precision
// as the kit has always kept them.
struct DoorState {
  // Output.
  float LineCount = 0;
  float PageMode = 0;  // kPageWithMore, kPageWithPressAnyKey, else no paging
  float IndentNext = 0;
  float BlinkNext = 0;
  float ReverseVideo = 0;
  float ForeColour = pc::kLightGrey;
  float BackColour = 0;
  float LocalEchoOff = 0;
  float IgnoreCarrier = 0;
  int LocalWindow = kMainWindow;  // kMainWindow or kStatusWindow
  // When the sysop's screen was last shown, in the clock's monotonic
  // seconds.
  double LocalShownAt = 0;

  // Input.
  std::string InputText;
  float InputColour = pc::kLightCyan;
  float KeyTimeout = 300;
  std::string AllowedKeys;
  std::string AllKeys;
  std::string EchoMask;
  float EchoOff = 0;
  float UpperInput = 0;
  float FilterKeys = 0;
  float NoLineEnd = 0;
  // The caller's escape sequences as far as they have come, kept from one
  // read to the next (and one input to the next) while FilterKeys is on.
  EscapeSequenceReader CallerSequences;

  // String utility dispatcher.
  std::string FuncCommand;
  std::string FuncArgument;
  std::string FuncResult;
  std::string CodeKey;  // key text of the "CODE" command

  // Time.
  float MinutesLeftNow = 0;
  float WarnedAt = 0;
  std::string TimeCheckGuard;
  // Absolute end of the caller's time (seconds since the epoch), so that a
  // call running past midnight keeps its true minutes left.
  double CallEndsAt = 0;

  // Application identity and sign-off.
  std::string ProgramName;
  std::string ProgramVersion;
  std::string SignOffLine1;
  std::string SignOffLine2;

  // Start-up settings.
  std::string CommandLine;
  float NetworkMode = 0;
  // How often and how long (in clock ticks of 55 ms) a lock conflict is
  // retried; SetShareRetry sets them.
  int ShareRetries = kDefaultShareRetries;
  int ShareRetryDelay = kDefaultShareRetryDelay;
  int16_t LockedSpeed = 0;
  uint16_t VideoSegment = 0xB800;
  std::string ScrollUpKey;
  std::string ScrollDownKey;
  std::string PageText;
  std::string NoSysopText;
  std::string ScrollHelp;
  std::string NumberHelp;
  std::string NotFoundText;

  // Closing: the drop file is written back once, whatever path ends the call.
  bool Closing = false;
  bool DropFileWritten = false;
  // Monotonic seconds at which the close stops waiting for room on the
  // caller's line; 0 until its first wait.
  double ClosingSendUntil = 0;
};

}  // namespace harrow
