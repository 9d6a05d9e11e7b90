#include "services/console.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "services/system_log.h"

namespace harrow {

namespace {

constexpr const char* kStandardErrorPrefix = "harrowfile: ";
// The device number of /dev/tty, which stands for whatever terminal
// controls the process.
constexpr unsigned kControllingTerminalMajor = 5;
constexpr unsigned kControllingTerminalMinor = 0;

// Which file a descriptor or path is: a terminal by its device number
// (the same terminal opened twice is one device), anything else by inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& status) {
  if (S_ISCHR(status.st_mode)) return {status.st_rdev, 0};
  return {status.st_dev, status.st_ino};
}

std::optional<FileIdentity> IdentityOf(int descriptor) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

// Standard error belongs to the process, not to one door: where reports may
// go is therefore kept here, once for the program.
struct ReportPlaces {
  std::vector<FileIdentity> callerLine;
  std::optional<FileIdentity> shownTerminal;
  const Console* shownConsole = nullptr;
};
ReportPlaces places;

bool StandardErrorTakesReports() {
  const std::optional<FileIdentity> standardError = IdentityOf(STDERR_FILENO);
  if (!standardError) return false;
  // An empty shownTerminal never matches, since standardError holds a value here.
  if (places.shownTerminal == standardError) return false;
  for (const FileIdentity& line : places.callerLine) {
    if (line == *standardError) return false;
  }
  return true;
}

// Carries on after short writes and interrupts; any other failure drops the rest silently, as the
// log already has the message.
void WriteAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(descriptor, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

Console::~Console() {
  // A console that a later one has replaced must not clear the newer one's entry.
  if (places.shownConsole != this) return;
  places.shownConsole = nullptr;
  places.shownTerminal.reset();
}

void Console::Report(std::string_view message) { ReportToSysop(message); }

ShellRun Console::RunShell(const ShellWatch& watch) {
  Release();
  ShellRun run = RunUserShell(watch);
  Reclaim();
  return run;
}

void DrawnOnStandardOutput(const Console& console) {
  places.shownTerminal = IdentityOf(STDOUT_FILENO);
  places.shownConsole = &console;
}

bool IsOwnTerminal(const std::string& path) {
  struct stat named {};
  if (stat(path.c_str(), &named) != 0 || !S_ISCHR(named.st_mode)) return false;
  // /dev/tty has its own device number, 5:0, which would not match the real terminal's number in
  // the comparison below.
  if (named.st_rdev == makedev(kControllingTerminalMajor, kControllingTerminalMinor)) return true;
  // Without isatty, /dev/null as both path and standard input would pass as a terminal.
  return isatty(STDIN_FILENO) && IdentityOf(STDIN_FILENO) == IdentityOf(named);
}

void ReportToSysop(std::string_view message) {
  LogToSystem(message);
  if (!StandardErrorTakesReports()) return;
  std::string line = kStandardErrorPrefix;
  line.append(message);
  line.push_back('\n');
  WriteAll(STDERR_FILENO, line);
}

void KeepReportsOff(int descriptor) {
  if (const std::optional<FileIdentity> line = IdentityOf(descriptor))
    places.callerLine.push_back(*line);
}

}  // namespace harrow
