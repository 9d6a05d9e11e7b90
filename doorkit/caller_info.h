// The record of the caller and the call, filled once at start-up from the
// drop file or the local log-on and written back when the door closes.
#pragma once

#include <cstdint>
#include <string>

#include "support/fixed_field.h"

namespace harrow {

// The comm types a DOOR32.SYS names on its first line (CallerInfo::CommType).
inline constexpr int kDoor32Local = 0;
inline constexpr int kDoor32Serial = 1;
inline constexpr int kDoor32Telnet = 2;

// The board's flag convention: a flag taken from a drop file or set by the
// sysop is on at -1 and off at 0, compared exactly.
inline constexpr float kBoardFlagOn = -1;
inline constexpr float kBoardFlagOff = 0;

// The BaudRate of a local call: no port is open and nothing is sent.
inline constexpr int32_t kLocalBaudRate = 1;

// Numbers are single precision unless marked. ScreenFlag, PrinterFlag,
// PageBell, CallerAlarm, SysopNext and ExitAfterCall are board flags
// (kBoardFlagOn); IsSysop is a kit flag (kKitFlagOn).
struct CallerInfo {
  std::string DropType;
  std::string DropFilePath;
  std::string BoardName;
  std::string SysopFirst;
  std::string SysopLast;
  std::string SysopFullName;
  std::string UserName;
  std::string FirstName;
  std::string LastName;
  int32_t BaudRate = 0;  // kLocalBaudRate for a local call
  std::string PortName;
  float CommPort = 0;
  // The line a DOOR32.SYS names: its comm type (0 local, 1 serial, 2 telnet;
  // -1 when the drop file names no line) and the descriptor it hands over.
  int CommType = -1;
  int CommHandle = -1;
  float DataBits = 0;
  float GraphicsMode = 0;  // 0 plain, 1 ANSI, 2 shown as AVT
  float MinutesAllowed = 0;
  float EndMinute = 0;
  float TimeCredit = 0;
  std::string LogonTime;
  float IsSysop = 0;
  float ScreenFlag = 0;
  float PrinterFlag = 0;
  float PageBell = 0;
  float CallerAlarm = 0;
  float SysopNext = 0;
  float ExitAfterCall = 0;
  float RecordNumber = 0;
  float NodeNumber = 0;
  FixedText<12> Password;
  FixedText<24> City;
  FixedText<13> DataPhone;
  FixedText<13> HomePhone;
  FixedText<20> LastDateOn;
  FixedText<5> LastTimeOn;
  FixedText<1> ExpertMode;
  FixedText<5> Protocol;
  int16_t Security = 0;
  int16_t NumTimesOn = 0;
  int16_t PageLength = 0;
  int16_t UpFiles = 0;
  int16_t DlFiles = 0;
  double DlBytes = 0;
  double ByteLimit = 0;
  double BytesLeft = 0;
  double UpBytes = 0;
  FixedText<20> ExpDate;
  FixedText<10> ExpireDate;
  FixedText<50> Conferences;
  int16_t Conference = 0;
  int32_t MsgNumber = 0;
  int16_t WildcatLine9 = 0;
  int16_t WildcatLine13 = 0;
  int16_t WildcatLine24 = 0;
  FixedText<5> WildcatLine10;
  double WildcatLine14 = 0;
  FixedText<10> WildcatLine21;
};

}  // namespace harrow
