// Feeds arbitrary caller bytes through the whole door: the title screen's
// key, the menu, the editor's prompts, the views and their More prompts, the
// selection of Delete and Change, the list maker, and chat when the sysop
// starts one. The caller is the board's sysop on COM1, so every menu key is
// open to the bytes.
//
// The caller's line is one end of a socket pair, named with SOCKET= and
// PLAIN as a board would (the door's output is taken off the other end and
// dropped); the clock stands still while the caller's bytes are taken and
// moves only when the script says so or the script has run out, when it
// moves on until the keyboard time-out ends the call.
//
// Input: the first byte is the marker. Every other byte goes down the line,
// except a marker followed by a byte b, which is a sysop event: b below the
// number of table entries picks one (chat, Escape, a function key, a minute
// passing), any other b is typed at the sysop's keyboard. The bytes before
// an event are all taken by the door before the event happens.
//
// Invariants: the door ends by closing normally (no fault escapes the
// catalog's error handler), the drop file is written back in its 31 lines,
// Harrow.DAT holds whole records only, and a plain list that exists ends
// with its footer.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalog/catalog_record.h"
#include "catalog/catalog_state.h"
#include "catalog/main_menu.h"
#include "doorkit/door.h"
#include "doorkit/door_init.h"
#include "services/clock.h"
#include "services/console.h"
#include "services/serial/serial_driver.h"

namespace {

using harrow::Door;

constexpr int kCallerPort = 1;
constexpr int kCatalogEntries = 30;  // two pages of the short list and more
constexpr double kIdleStepSeconds = 10;
constexpr double kMinuteSeconds = 60;
constexpr std::size_t kRecordSize = 198;
// Written back with CR LF ends; the board's file has LF ends only, so the
// count shows that the write-back happened.
constexpr long kDoorSysLines = 31;
constexpr std::string_view kPlainListFooter = "Harrowfile   Ver1.2\r\n";

// What a sysop event does: a key at the sysop's keyboard, or time passing.
struct SysopEvent {
  std::string key;
  double secondsPassing = 0;
};

std::string Extended(int scanCode) { return std::string(1, '\0') + static_cast<char>(scanCode); }

// F5 is left out: it would start a real shell.
const std::vector<SysopEvent>& EventTable() {
  static const std::vector<SysopEvent> table = {
      {Extended(68)},        // F10 chat
      {"\x1b"},              // Escape, ends a chat
      {Extended(61)},        // F3 printer flag
      {Extended(62)},        // F4 page bell
      {Extended(65)},        // F7 caller alarm
      {Extended(66)},        // F8 back to the board
      {Extended(45)},        // Alt-X exit after call
      {Extended(49)},        // Alt-N sysop next
      {"", kMinuteSeconds},  // a minute passes
      {"\r"},
      {"\b"},
  };
  return table;
}

// One stretch of the script: bytes for the line, then at most one event.
struct ScriptStep {
  std::string callerBytes;
  bool hasEvent = false;
  SysopEvent event;
};

std::deque<ScriptStep> ParseScript(const uint8_t* data, std::size_t size) {
  std::deque<ScriptStep> script(1);
  if (size == 0) return script;
  const uint8_t marker = data[0];
  const std::vector<SysopEvent>& table = EventTable();
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] != marker || i + 1 == size) {
      script.back().callerBytes.push_back(static_cast<char>(data[i]));
      continue;
    }
    const uint8_t choice = data[++i];
    ScriptStep& step = script.back();
    step.hasEvent = true;
    step.event = choice < table.size() ? table[choice]
                                       : SysopEvent{std::string(1, static_cast<char>(choice))};
    script.emplace_back();
  }
  return script;
}

// The sysop's keyboard and the script's conductor: the door looks at the
// keyboard on every pass of its wait loop, and that is where the next
// stretch of caller bytes is sent and the next event happens, once the door
// has taken every byte sent before.
class ScriptConsole : public harrow::Console {
 public:
  // callerEnd is the caller's side of the line, doorEnd the door's.
  ScriptConsole(std::deque<ScriptStep> script, harrow::ManualClock& clock, int callerEnd,
                int doorEnd)
      : script_(std::move(script)),
        clock_(clock),
        callerEnd_(callerEnd),
        doorEnd_(doorEnd),
        alwaysReady_(eventfd(1, EFD_CLOEXEC)) {}
  ~ScriptConsole() override { close(alwaysReady_); }

  void Attach(Door& door) { door_ = &door; }

  std::string LocalKey() override {
    DropWhatTheCallerWasSent();
    if (CallerBytesWaiting()) return "";
    if (script_.empty()) {
      clock_.Advance(kIdleStepSeconds);
      return "";
    }
    ScriptStep& step = script_.front();
    if (!step.callerBytes.empty()) {
      SendToLine(step.callerBytes);
      step.callerBytes.clear();
      return "";
    }
    const SysopEvent event = step.event;
    const bool hasEvent = step.hasEvent;
    script_.pop_front();
    if (!hasEvent) return "";
    clock_.Advance(event.secondsPassing);
    return event.key;
  }
  // Always readable, so the door's wait never sleeps: the clock is moved
  // here instead.
  int KeyDescriptor() const override { return alwaysReady_; }
  void Show(const harrow::ScreenBuffer&) override {}
  void Beep() override {}
  void Release() override {}
  void Reclaim() override {}
  bool WaitForKey(int) override { return true; }

 private:
  // Bytes still in the socket or in the driver's receive ring.
  bool CallerBytesWaiting() const {
    int inSocket = 0;
    ioctl(doorEnd_, FIONREAD, &inSocket);
    int inRing = 0;
    int16_t result = 0;
    if (door_ != nullptr) door_->serial.ComWaiting(kCallerPort, inRing, result);
    return inSocket > 0 || inRing > 0;
  }

  // The door's output is not looked at; it is taken off the line so that
  // the door never waits for room.
  void DropWhatTheCallerWasSent() const {
    char sink[4096];
    while (recv(callerEnd_, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
  }

  void SendToLine(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = write(callerEnd_, bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) std::abort();
      sent += static_cast<std::size_t>(n);
    }
  }

  std::deque<ScriptStep> script_;
  harrow::ManualClock& clock_;
  Door* door_ = nullptr;
  int callerEnd_;
  int doorEnd_;
  int alwaysReady_;
};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The caller is the board's sysop (same name as configuration lines 3 and
// 4), with 45 minutes left and graphics on.
// Lines end in LF alone, as many Linux boards write them.
std::string DoorSys() {
  return R"(COM1:
38400
8
1
N
Y
N
N
N
Sam Sysop
Cedar Hollow, KS
316-555-0142
316-555-0199
SECRET42
110
17
12/20/26
2700
45
GR
25
N
1,2,3
1
12/31/99
42
Z
3
12
2048
9999
)";
}

std::string Catalog() {
  std::string bytes;
  for (int n = 1; n <= kCatalogEntries; ++n) {
    harrow::CatalogRecord r;
    r.BbsName = n % 7 == 0 ? "" : "Board " + std::to_string(n);
    r.PhoneNumber = "555-01" + std::to_string(n);
    r.SysopName = "Dale Orton";
    r.StorageSize = "60m";
    r.NodeCount = static_cast<int16_t>(n);
    r.HoursOpen = "24 Hour";
    r.MaxBaud = "9600U";
    r.BbsType = "PCB";
    r.Location = "Cedar Hollow, KS";
    r.EnteredBy = "SOMEONE ELSE";
    bytes += harrow::EncodeRecord(r);
  }
  return bytes;
}

// The files of one call, fresh each run so that no run sees another's.
void WriteCallFiles() {
  std::filesystem::remove("BBSERROR.LOG");
  std::filesystem::remove("BBSLIST.TXT");
  std::filesystem::remove("BBSLIST.ANS");
  WriteFile("DOOR.CFG",
            Lines({"DOOR.SYS", "Lamplight Harbor BBS", "Sam", "Sysop", "BBSLIST.TXT", "BBSLIST.ANS",
                   "Boards our callers know", "Updated after every change", "0"}));
  WriteFile("DOOR.SYS", DoorSys());
  WriteFile("Harrow.DAT", Catalog());
}

void CheckFilesAfterCall() {
  if (ReadFile("Harrow.DAT").size() % kRecordSize != 0) std::abort();
  if (std::ranges::count(ReadFile("DOOR.SYS"), '\r') != kDoorSysLines) std::abort();
  if (std::filesystem::exists("BBSLIST.TXT") &&
      !ReadFile("BBSLIST.TXT").ends_with(kPlainListFooter))
    std::abort();
}

void RunCall(std::deque<ScriptStep> script) {
  int line[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) std::abort();
  harrow::ManualClock clock;
  clock.Set(2026, 12, 22, 10, 30, 5);
  ScriptConsole console(std::move(script), clock, line[1], line[0]);
  bool closedNormally = false;
  {
    Door door(console, clock);
    console.Attach(door);
    try {
      // The door's end of the pair is the caller's line, without telnet.
      harrow::DoorInit(door, "DOOR.CFG DOORSYS PLAIN SOCKET=" + std::to_string(line[0]));
      harrow::Catalog catalog(door);
      harrow::RunCatalogAfterInit(catalog);
    } catch (const harrow::ProgramEnd&) {
      closedNormally = true;
    }
    door.serial.ShutdownAll();
  }
  close(line[0]);
  close(line[1]);
  if (!closedNormally) std::abort();
}

// The door works in its current directory, so the program moves into a
// scratch directory at the start. The fuzzer's own files (corpus
// directories, crash and time-out inputs) are named relative to the
// directory it was started in: those arguments are made absolute first, and
// the inputs that fail are written where the fuzzer was started.
std::filesystem::path scratchDirectory;
std::vector<std::string> arguments;
std::vector<char*> argumentPointers;

void RemoveScratchDirectory() { std::filesystem::remove_all(scratchDirectory); }

bool NamesArtifacts(const std::string& argument) {
  return argument.starts_with("-artifact_prefix=") || argument.starts_with("-exact_artifact_path=");
}

void MakeArgumentsAbsolute(int& argc, char**& argv) {
  const std::filesystem::path started = std::filesystem::current_path();
  bool artifactsNamed = false;
  for (int i = 0; i < argc; ++i) {
    std::string argument = argv[i];
    artifactsNamed = artifactsNamed || NamesArtifacts(argument);
    if (i > 0 && !argument.starts_with("-"))
      argument = std::filesystem::absolute(argument).string();
    arguments.push_back(argument);
  }
  if (!artifactsNamed) arguments.push_back("-artifact_prefix=" + started.string() + "/");
  for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
  argumentPointers.push_back(nullptr);
  argc = static_cast<int>(arguments.size());
  argv = argumentPointers.data();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MakeArgumentsAbsolute(*argc, *argv);
  std::string name =
      (std::filesystem::temp_directory_path() / "harrow-fuzz-caller-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) std::abort();
  scratchDirectory = name;
  std::atexit(RemoveScratchDirectory);
  std::filesystem::current_path(scratchDirectory);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  WriteCallFiles();
  RunCall(ParseScript(data, size));
  CheckFilesAfterCall();
  return 0;
}
