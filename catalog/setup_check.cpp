/*
 * Checks whether a call could start with the given switches and gathers what it finds in a report,
 * without running the door. CheckSetUp goes from the configuration to the drop file and on to the
 * caller's line, each step using what the one before has read, and a failure skips only the steps
 * that depend on it. The checks of the door directory, the catalog, the error log and the run
 * directory need none of that and run regardless. The helpers add their findings to one
 * CheckReport passed by reference, which keeps them in the order of the checks and counts warnings
 * and problems for the closing verdict.
 */
#include "catalog/setup_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>

#include "catalog/catalog_file.h"
#include "catalog/catalog_record.h"
#include "catalog/error_handler.h"
#include "catalog/tool_catalog.h"
#include "doorkit/caller_info.h"
#include "doorkit/command_line.h"
#include "doorkit/command_line_options.h"
#include "doorkit/door_init.h"
#include "doorkit/drop_files/drop_common.h"
#include "doorkit/drop_files/drop_table.h"
#include "doorkit/line_choice.h"
#include "services/file_names.h"
#include "services/file_trust.h"
#include "services/serial/descriptor_kind.h"
#include "services/serial/loopback_connection.h"
#include "services/serial/port_table.h"
#include "services/watch/run_directory.h"
#include "support/number_text.h"
#include "support/text_file_reader.h"

namespace harrow {

namespace {

// The three marks are all nine characters wide, so the texts after them line up.
constexpr std::string_view kFineMark = "ok       ";
constexpr std::string_view kWarningMark = "WARNING  ";
constexpr std::string_view kProblemMark = "PROBLEM  ";
constexpr int kCatalogConfigLines = 5;
constexpr int kConfigLines = kKitConfigLines + kCatalogConfigLines;
constexpr std::string_view kDoor32Type = "DOOR32";
constexpr const char* kLinkAdvice =
    "replace the link by the file, or have the door's user own the link";
constexpr const char* kPlantedFileAdvice = "remove it, or have the door's user own it";
// Less room than this beside a list or the catalog is worth a warning: a
// list of a large catalog is rewritten whole beside the old one.
constexpr unsigned long long kLowFreeBytes = 16ull * 1024 * 1024;
constexpr std::size_t kAddrValueStart = 5;  // "ADDR=&H2F8": the hex digits start here
constexpr int kHexBase = 16;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A fixed field as the local screen shows it: code 0 as a blank, trimmed.
std::string FieldShown(std::string_view field) {
  std::string text(field);
  for (char& c : text)
    if (c == '\0') c = ' ';
  return Trim(text);
}

// The text is copied at once because a later strerror call may overwrite the buffer it returns.
std::string ErrorText(int error) { return std::strerror(error); }

std::string KindText(DescriptorKind kind) {
  switch (kind) {
    case DescriptorKind::Closed:
      return "not open";
    case DescriptorKind::Socket:
      return "a socket";
    case DescriptorKind::Pipe:
      return "a pipe";
    case DescriptorKind::Terminal:
      return "a terminal";
    case DescriptorKind::File:
      return "a file or a device that is no terminal";
  }
  // Reached only by a value outside the listed kinds; the switch has no default, so a compiler can
  // warn when a new kind is not handled.
  return "unknown";
}

std::string ModeText(const struct stat& status) {
  char mode[8];
  // The mask drops the file type and keeps the permissions with the set-user, set-group and sticky
  // bits. A regular file of mode 0100660 shows as "0660", and four octal digits with the closing
  // zero fit the buffer.
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  return std::string("mode ") + mode + ", owner " + OwnerText(status.st_uid) + ", group " +
         std::to_string(status.st_gid);
}

// What the configuration gives the check, as the door would read it.
struct Configuration {
  bool kitLines = false;      // lines 1 to 4 are there: the door starts
  bool catalogLines = false;  // lines 5 to 9 as well: the catalog runs
  CallerInfo caller;          // lines 1 to 4
  std::string plainList, colourList;
};

// A title mode other than these is taken as "title screen only".
std::string TitleModeText(double mode) {
  if (mode == 0) return "0 (title screen and sign-off)";
  if (mode == 1) return "1 (neither title screen nor sign-off)";
  return PlainNumberText(mode) + " (title screen only)";
}

// Returns what could be read even after a problem. The two flags tell the caller how far that
// goes, and both stay false when the file is not named or cannot be read.
Configuration CheckConfiguration(const CommandLineOptions& options, CheckReport& report) {
  Configuration config;
  // A command line that begins with the local call type has it where the path belongs, so it
  // counts as naming no file.
  if (options.configName.empty() || options.configName == kLocalCallType) {
    report.Problem("no configuration file is named: put its path first, as in CHECK DOOR.CFG");
    return config;
  }
  const std::string path = ResolvePath(options.configName);
  std::string content;
  if (const int error = ReadWholeFile(path, content)) {
    report.Problem("configuration file " + path + ": " + ErrorText(error) +
                   ": name the door's configuration file (run CHECK in the door directory)");
    return config;
  }
  TextFileReader reader(content);
  const int kitLines = ReadKitConfigLines(reader, config.caller);
  std::string lines[kCatalogConfigLines];
  // The count goes on from the kit's lines, so the report can say how many are there. A file of
  // six lines gives four for the kit and two here, and is reported as 6 of 9.
  int read = kitLines;
  if (kitLines == kKitConfigLines) {
    for (std::string& line : lines) {
      if (!reader.ReadLine(line)) break;
      ++read;
    }
  }
  // Both flags are set before the early return. With six lines kitLines is true and catalogLines
  // false, so the drop file and the caller's line are still checked while the lists are not.
  config.kitLines = kitLines == kKitConfigLines;
  config.catalogLines = read == kConfigLines;
  if (!config.catalogLines) {
    report.Problem("configuration file " + path + " has " + std::to_string(read) + " of its " +
                   std::to_string(kConfigLines) +
                   " lines: add the missing ones (see the README's Starting the door)");
    return config;
  }
  config.plainList = TrimRight(lines[0]);
  config.colourList = TrimRight(lines[1]);
  const std::string& titleLine = lines[4];
  const double titleMode = NumericValue(titleLine);
  report.Fine("configuration file " + path + ": board " + Quoted(config.caller.BoardName) +
              ", sysop " + Quoted(config.caller.SysopFirst + " " + config.caller.SysopLast) +
              ", title mode " + TitleModeText(titleMode));
  // This test comes first because text that is no number is taken as 0, which the range test below
  // would accept as a valid mode.
  if (!LooksNumeric(Trim(titleLine)))
    report.Warning("configuration file " + path + " line 9, the title mode, is " +
                   Quoted(titleLine) + ", not a number: it is taken as 0; write 0, 1 or 2");
  else if (titleMode != 0 && titleMode != 1 && titleMode != 2)
    report.Warning("configuration file " + path + " line 9, the title mode " +
                   PlainNumberText(titleMode) +
                   ", is out of range (0 title and sign-off, 1 neither, 2 title only): it is "
                   "taken as title only");
  return config;
}

// Shows the values after decoding, so the sysop can see whether the fields landed where they
// belong. The password is left out on purpose, as the report may be shown or passed on.
void ReportCallerValues(const CallerInfo& c, std::string_view type, CheckReport& report) {
  std::string values =
      "the door takes: caller " + Quoted(c.UserName) + " of " + Quoted(FieldShown(c.City.View())) +
      ", node " + PlainNumberText(c.NodeNumber) + ", speed " + std::to_string(c.BaudRate) +
      ", port " + PlainNumberText(c.CommPort) + ", graphics " + PlainNumberText(c.GraphicsMode) +
      ", security " + std::to_string(c.Security) + ", " + PlainNumberText(c.MinutesAllowed) +
      " minutes";
  if (type == kDoor32Type)
    values +=
        ", comm type " + std::to_string(c.CommType) + ", handle " + std::to_string(c.CommHandle);
  report.Fine(values + " (the password is not shown)");
  report.Fine("the door takes also: data phone " + Quoted(FieldShown(c.DataPhone.View())) +
              ", home phone " + Quoted(FieldShown(c.HomePhone.View())) + ", last on " +
              Quoted(FieldShown(c.LastDateOn.View())) + ", times on " +
              std::to_string(c.NumTimesOn) + ", page length " + std::to_string(c.PageLength) +
              ", expert " + Quoted(FieldShown(c.ExpertMode.View())) + ", protocol " +
              Quoted(FieldShown(c.Protocol.View())) + ", record " +
              PlainNumberText(c.RecordNumber));
}

// A drop file the door writes back must be writable where it lies.
void CheckWriteBack(const std::string& path, const DropFileType& row, CheckReport& report) {
  // A type without a build function is not written back, so there is nothing to check.
  if (row.build == nullptr) return;
  // A bare "DOOR.SYS" lies in ".", and "/bbs/node1/DOOR.SYS" in "/bbs/node1". The lower bound of 1
  // keeps the slash of "/DOOR.SYS", whose directory would otherwise come out empty.
  const std::string directory = path.find('/') == std::string::npos
                                    ? std::string(".")
                                    : path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
  // Either right is enough, the file's for writing in place or the directory's for putting a new
  // file there, so only the lack of both is reported.
  if (access(path.c_str(), W_OK) != 0 && access(directory.c_str(), W_OK) != 0)
    report.Warning("drop file " + path +
                   " cannot be written back (neither it nor its directory is writable for "
                   "this user): the board keeps the caller's old time; give the door's user "
                   "write access to " +
                   directory);
}

// The caller record and the layout's rules as the drop file gives them;
// none when the door would not get that far.
struct DropReading {
  CallerInfo caller;
  LayoutRules rules;
};

// Works on a copy of the configuration's caller values, which the switches and then the decoder
// fill in further. An empty result means that the caller's line cannot be judged either, so that
// check is skipped.
std::optional<DropReading> CheckDropFile(const CommandLineOptions& options,
                                         const Configuration& config, CheckReport& report) {
  DropReading reading;
  reading.caller = config.caller;
  CallerInfo& caller = reading.caller;
  if (!options.dropFilePath.empty()) caller.DropFilePath = options.dropFilePath;
  // The order matters: the path switch has to be applied before the type is told from the path,
  // and a type switch then overrides that type whatever the file is called.
  caller.DropType = DropTypeFromPath(caller.DropFilePath);
  const bool typeSwitched = !options.dropType.empty();
  if (typeSwitched) caller.DropType = options.dropType;
  if (caller.DropType == kLocalCallType) {
    report.Fine("LOCAL: no drop file; the sysop logs on at the keyboard");
    // A local call still gives a reading, so the caller's line is checked and reported for it as
    // well.
    return reading;
  }
  const DropFileType* row = FindDropType(caller.DropType);
  const std::string path = ResolvePath(caller.DropFilePath);
  if (row == nullptr) {
    report.Problem("drop file " + path + ": no drop-file type " + caller.DropType);
    return std::nullopt;
  }
  const std::string typeText =
      "type " + caller.DropType + (typeSwitched ? " from the switch" : " from its name");
  std::string content;
  std::string refusal;
  // A refusal text is tested before the plain error, because a refused file also gives an error
  // code. That code then picks the advice: remove the file, or replace the link that led to it.
  if (const int error = ReadBoardsDropFile(path, content, refusal); !refusal.empty()) {
    const char* advice = error == kPlantedDropFile ? kPlantedFileAdvice : kLinkAdvice;
    report.Problem("drop file " + path + ", " + typeText + ": " + refusal + ": " + advice);
    return std::nullopt;
  } else if (error != 0) {
    report.Problem("drop file " + path + ", " + typeText + ": " + ErrorText(error) +
                   ": have the board write the node's drop file there, or name it with "
                   "DROPFILE=");
    return std::nullopt;
  }
  try {
    // The decoder reports content that does not fit the type by throwing DropFileFault, which
    // becomes a problem in the report here; other exceptions pass through.
    row->decode(content, caller, reading.rules);
  } catch (const DropFileFault& fault) {
    report.Problem("drop file " + path + ", " + typeText + ": " + fault.what +
                   ": have the board write that type, or name the right type with its switch");
    return std::nullopt;
  }
  report.Fine("drop file " + path + ", " + typeText +
              (reading.rules.localCall ? ", a local call" : ", a remote call"));
  ReportCallerValues(caller, caller.DropType, report);
  CheckWriteBack(path, *row, report);
  return reading;
}

// Told from the device numbers, without opening the device: opening a
// serial port raises its modem lines, which a check must leave alone. The
// system names the class of most devices; pseudo-terminals it does not
// list, and those pass.
bool MayBeTerminal(const struct stat& status) {
  // The first serial port, device 4:64, gives "/sys/dev/char/4:64/subsystem", a link that ends in
  // "/tty".
  const std::string entry = "/sys/dev/char/" + std::to_string(major(status.st_rdev)) + ":" +
                            std::to_string(minor(status.st_rdev)) + "/subsystem";
  char target[PATH_MAX];
  // readlink adds no closing zero, so the text below is bounded by the returned length.
  const ssize_t length = readlink(entry.c_str(), target, sizeof target - 1);
  if (length < 0) return true;
  return std::string_view(target, static_cast<std::size_t>(length)).ends_with("/tty");
}

// The tests run from existence to kind to rights, each relying on the one before, and the first
// that fails ends the check. One cause therefore gives one problem line.
void CheckDevice(const std::string& label, const std::string& path, CheckReport& report) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    report.Problem(label + path + ": " + ErrorText(errno) +
                   ": name the caller's device with DEVICE=, or STDIO or SOCKET= for a line "
                   "the board hands over");
    return;
  }
  if (!S_ISCHR(status.st_mode)) {
    report.Problem(label + path + " is not a device (" + ModeText(status) +
                   "): name a serial device or pseudo-terminal");
    return;
  }
  // The device numbers mean something only for a device, so this must follow the S_ISCHR test.
  if (!MayBeTerminal(status)) {
    report.Problem(label + path + " is a device but no terminal (" + ModeText(status) +
                   "): name a serial device or pseudo-terminal");
    return;
  }
  if (access(path.c_str(), R_OK | W_OK) != 0) {
    report.Problem(label + path + " cannot be opened for reading and writing by this user (" +
                   ModeText(status) + "): add the door's user to the device's group (dialout)");
    return;
  }
  report.Fine(label + path + ": a device this user may open (" + ModeText(status) + ")");
}

// wantSocket chooses between the two kinds of line a board can hand over. For a socket the
// connection itself is tested, and the kind then serves only to word the report: a socket that is
// open but not connected is told apart from a pipe or a closed handle.
void CheckHandle(const std::string& label, int handle, bool wantSocket, CheckReport& report) {
  const DescriptorKind kind = DescribeDescriptor(handle);
  const std::string named = label + " " + std::to_string(handle);
  if (wantSocket && !IsConnectedStreamSocket(handle)) {
    report.Problem(named + " is " +
                   (kind == DescriptorKind::Socket ? std::string("a socket with no caller on it")
                                                   : KindText(kind)) +
                   ", not a connected socket: give the board's socket handle (SOCKET=%H or "
                   "its DOOR32.SYS), or STDIO when the board gives standard I/O; CHECK sees "
                   "the handles only when the board starts it");
    return;
  }
  if (!wantSocket && kind != DescriptorKind::Terminal) {
    report.Problem(named + " is " + KindText(kind) + ", not a terminal");
    return;
  }
  report.Fine(named + " is " + KindText(kind));
}

// Finds the device for a port from a fresh port table, set up from the same switches. The PS/2
// addresses go in first, so that an address given with ADDR= replaces the one for this port.
std::string PortDevice(const CommandLineOptions& options, int port) {
  PortTable table;
  if (options.ps2Table) table.UsePs2Table();
  // The port is checked before it is used as an index, and the length test demands at least one
  // character after "ADDR=&H". From "ADDR=&H2F8" the digits "2F8" are read, which is 760.
  if (IsValidPort(port) && options.addrText.size() > kAddrValueStart) {
    table.Address[port] = static_cast<uint16_t>(
        std::strtoul(options.addrText.c_str() + kAddrValueStart, nullptr, kHexBase));
    table.AddressGiven[port] = true;
  }
  return DefaultDevicePath(table, port);
}

// The line exactly as the door would choose it, and whether it could be
// opened, without opening it.
void CheckCallersLine(const CommandLineOptions& options, const DropReading& reading,
                      CheckReport& report) {
  const CallersLine line =
      ChooseCallersLine(options, DropFileLineOf(options, reading.caller, reading.rules.localCall));
  // Each source has its own test, since a device path, an inherited handle and an address to
  // connect to fail in different ways.
  switch (line.source) {
    case LineSource::kLocal:
      report.Fine("caller's line: none, a local call");
      break;
    case LineSource::kPortDevice: {
      // The port number is held as a floating-point value in the caller record, so it is rounded
      // before it names a port.
      const int port = RoundToInt32(reading.caller.CommPort);
      CheckDevice("caller's line: the drop file's port COM" + std::to_string(port) + ", ",
                  PortDevice(options, port), report);
      break;
    }
    case LineSource::kDevicePath:
      CheckDevice("caller's line: DEVICE=", line.devicePath, report);
      break;
    case LineSource::kStandardIo: {
      const DescriptorKind in = DescribeDescriptor(STDIN_FILENO);
      const DescriptorKind out = DescribeDescriptor(STDOUT_FILENO);
      const std::string text = "caller's line: STDIO, standard input " + KindText(in) +
                               ", standard output " + KindText(out);
      // One closed side is enough to fail, as the caller needs both directions. Only then is the
      // input looked at for a terminal, which gets a note about raw mode; pipes, sockets and files
      // are reported as they are.
      if (in == DescriptorKind::Closed || out == DescriptorKind::Closed)
        report.Problem(text + ": the board must give the door the caller on standard I/O");
      else if (in == DescriptorKind::Terminal)
        report.Fine(text + " (a terminal is put in raw mode and back as found)");
      else
        report.Fine(text);
      break;
    }
    // Both socket kinds must be connected in the same way, so they share one check and differ only
    // in the label.
    case LineSource::kTelnetSocket:
    case LineSource::kPlainSocket:
      CheckHandle(line.source == LineSource::kPlainSocket ? "caller's line: plain socket"
                                                          : "caller's line: telnet socket",
                  line.descriptor, true, report);
      break;
    case LineSource::kConnect: {
      std::string problem;
      // Only the form of the address is judged. No connection is made, since that would use up the
      // board's waiting port.
      if (!ParseLoopbackAddress(line.connectTo, problem))
        report.Problem("caller's line: CONNECT=" + line.connectTo + " " + problem);
      else
        report.Fine("caller's line: CONNECT=" + line.connectTo +
                    ", a board waiting on this machine (not tried)");
      break;
    }
    case LineSource::kHandedTerminal:
      CheckHandle("caller's line: the DOOR32.SYS serial handle", line.descriptor, false, report);
      break;
  }
}

void CheckFreeSpace(const std::string& label, int directory, CheckReport& report) {
  struct statvfs space {};
  // When the file system gives no figures the check stays silent, as free space is only a matter
  // for a warning.
  if (fstatvfs(directory, &space) != 0) return;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes before
  // the multiplication so that a large disk does not overflow a narrower type. With units of 4096
  // bytes, 4096 blocks are exactly the limit and pass, while 4095 give a warning of 16380 KiB.
  const unsigned long long available =
      static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
  if (available < kLowFreeBytes)
    report.Warning(label + ": only " + std::to_string(available / 1024) +
                   " KiB free: adds and lists fail on a full disk; make room");
}

// A file the door writes, as CheckWrittenFile checks it.
struct WrittenFile {
  std::string label;
  std::string name;              // as the configuration gives it
  bool renamed;                  // replaced through a temporary file renamed over it
  std::string_view missingNote;  // what happens while it is missing
  bool stopsCall;                // a failure stops the call rather than spoil a part
};

// Reached through trusted links only, a regular file when there, and
// writable, in a writable directory with room.
void CheckWrittenFile(const WrittenFile& file, CheckReport& report) {
  const std::string& label = file.label;
  // A file the call cannot do without stops it; the others spoil a part.
  const auto fail = [&](std::string text) {
    // The text is moved into whichever report call is taken, so it must not be used after this.
    if (file.stopsCall)
      report.Problem(std::move(text));
    else
      report.Warning(std::move(text));
  };
  const std::string path = ResolvePath(file.name);
  // On success found holds the open directory and, when the file exists, the open file. The later
  // tests use these descriptors, so they judge what was reached here even if the path is changed
  // meanwhile.
  TrustedPath found;
  std::string refusal;
  const int error = FollowTrustedPath(path, geteuid(), found, refusal);
  // EPERM counts as a refused link only when a reason comes with it; without one it is an ordinary
  // error and is reported below with the system's text.
  if (error == EPERM && !refusal.empty()) {
    fail(label + " " + path + ": " + refusal + ": " + kLinkAdvice);
    return;
  }
  if (error != 0) {
    fail(label + " " + path + ": " + ErrorText(error) +
         ": make its directory, writable by the door's user");
    return;
  }
  const std::string where = label + " " + found.shown;
  // Making or renaming a file needs both the write and the search right on its directory.
  // AT_EACCESS asks for the effective user, the one the door acts as, where plain access would go
  // by the real user.
  const bool directoryWritable =
      faccessat(found.directory.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
  // No error but no open file means that the file is missing. That is acceptable as long as the
  // directory lets the door make it, and free space matters here just as for an existing file.
  if (!found.file.IsOpen()) {
    if (!directoryWritable)
      fail(where + " is missing and its directory is not writable for this user: " +
           "let the door's user write it");
    else
      report.Fine(where + std::string(file.missingNote));
    CheckFreeSpace(where, found.directory.Get(), report);
    return;
  }
  struct stat status {};
  fstat(found.file.Get(), &status);
  // A directory would fail the next test as well; it is taken first because it calls for different
  // advice.
  if (S_ISDIR(status.st_mode)) {
    fail(where +
         " is a directory, where a file belongs: remove it or name another "
         "path");
    return;
  }
  if (!S_ISREG(status.st_mode)) {
    fail(where + " is not a regular file (" + ModeText(status) + ")");
    return;
  }
  // Asked only of files that are replaced by renaming. The owner and mode of both the directory
  // and the file go into the decision, so the status must have been read by now.
  if (file.renamed && !PlacedByTrustedUser(found.directoryStatus, status, geteuid())) {
    fail(label + " " + path + ": " + PlantedFileRefusal(found.shown, status) + ": " +
         kPlantedFileAdvice);
    return;
  }
  // The name is looked up inside the open directory, so the links already followed are not
  // followed again.
  if (faccessat(found.directory.Get(), found.name.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    fail(where + " cannot be read and written by this user (" + ModeText(status) +
         "): give the door's user the right to write it");
    return;
  }
  // Replacing by rename needs the directory, writing in place only the file. Having passed the
  // test above, the list can still be written, so this is a warning even for a file whose failures
  // stop the call. A file that is not renamed does not depend on its directory here.
  if (file.renamed && !directoryWritable)
    report.Warning(where +
                   ": its directory is not writable for this user, so it is rewritten "
                   "in place, and a reader may see half a list meanwhile");
  else
    report.Fine(where + ": writable (" + ModeText(status) + ")");
  CheckFreeSpace(where, found.directory.Get(), report);
}

void CheckDoorDirectory(CheckReport& report) {
  const std::string directory = CurrentDirectoryText();
  // Both rights are needed to make files in the directory; the configuration may name lists
  // elsewhere, and those are checked on their own.
  if (access(".", W_OK | X_OK) != 0)
    report.Problem("door directory " + directory +
                   " (the current directory) is not writable "
                   "for this user: the catalog, BBSERROR.LOG and the temporary files live "
                   "there; let the door's user write it");
  else
    report.Fine("door directory " + directory + ": writable");
}

void CheckCatalogFile(CheckReport& report) {
  // The catalog is not replaced by renaming, so it is spared the tests that apply to renamed
  // files, but a failure here counts as a problem.
  CheckWrittenFile({"catalog", std::string(kCatalogFileName), false,
                    " is missing: it is made at the first add", true},
                   report);
  struct stat status {};
  const std::string path = ResolvePath(kCatalogFileName);
  // A path that cannot be examined is passed over in silence, since the check above has already
  // reported it. The size must be a whole number of records: one byte past three records leaves a
  // remainder of 1 and warns, while an empty file leaves 0 and passes.
  if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
      status.st_size % static_cast<off_t>(kRecordSize) != 0)
    report.Warning("catalog " + path + " ends in a record cut short (" +
                   std::to_string(status.st_size) + " bytes, not a multiple of " +
                   std::to_string(kRecordSize) +
                   "): the views and lists skip it; restore it "
                   "from a backup if entries are missing");
  const std::string lockWarning = CatalogLockWarning();
  // An empty text means that there is nothing to say about locking.
  if (!lockWarning.empty()) report.Warning("catalog " + lockWarning);
}

// Left by an earlier run (perhaps of another user); while it is missing, the
// door directory's own check covers it.
void CheckErrorLog(CheckReport& report) {
  const std::string name(kErrorLogName);
  // The note for a missing file is empty because the check runs only when the log exists. Its
  // failures are warnings, as a call can do without the log.
  if (access(ResolvePath(name).c_str(), F_OK) == 0)
    CheckWrittenFile({"error log", name, false, "", false}, report);
}

void CheckRunDirectory(CheckReport& report) {
  const std::string path = DoorRunDirectory();
  std::string problem;
  // There are three outcomes: a problem text, no problem but no open directory because it does not
  // exist yet, or an open directory. The text must be tested first, since a directory with a
  // problem need not be open. The descriptor closes itself on return.
  const UniqueFd directory = OpenWatchedDirectory(path, geteuid(), problem);
  if (!problem.empty())
    report.Warning("WATCH run directory: " + problem +
                   ": the local screen is not offered; remove it or set HARROW_RUN_DIR");
  else if (!directory.IsOpen())
    report.Fine("WATCH run directory " + path + " is made at the door's start");
  else
    report.Fine("WATCH run directory " + path + ": this user's, closed to others");
}

void CheckUser(CheckReport& report) {
  // The effective user is the one the file checks ask about as well, so the report names whose
  // rights it describes. Root passes nearly all of them, which says little about the door's own
  // user.
  const uid_t user = geteuid();
  if (user == 0)
    report.Warning(
        "checked as root, who may open and write anything: run CHECK as the door's "
        "user (sudo -u USER harrowfile CHECK ...) to check that user's rights");
  else
    report.Fine("checked as " + OwnerText(user));
}

}  // namespace

// Marks and counts are set together here, so the totals match the lines. A finding that is neither
// a warning nor a problem keeps the "ok" mark and is not counted.
void CheckReport::Add(Finding finding, std::string text) {
  std::string_view mark = kFineMark;
  if (finding == Finding::kWarning) {
    mark = kWarningMark;
    ++warnings_;
  } else if (finding == Finding::kProblem) {
    mark = kProblemMark;
    ++problems_;
  }
  lines_.push_back(std::string(mark) + text);
}

// Only problems decide the verdict. One problem and two warnings close with "1 problem, 2
// warnings: a call would not start or not work.", while two warnings alone still end in "a call
// would start."
std::string CheckReport::Text() const {
  std::string text;
  for (const std::string& line : lines_) text += line + "\n";
  text += std::to_string(problems_) + (problems_ == 1 ? " problem, " : " problems, ") +
          std::to_string(warnings_) + (warnings_ == 1 ? " warning: " : " warnings: ") +
          (problems_ > 0 ? "a call would not start or not work.\n" : "a call would start.\n");
  return text;
}

// Runs all the checks that the input allows instead of stopping at the first problem, so one run
// shows the sysop as much as possible.
CheckReport CheckSetUp(std::string_view arguments) {
  CheckReport report;
  const CommandLineOptions options = ParseCommandLine(arguments);
  report.Fine("command line: " + std::string(Trim(arguments)));
  if (!options.restTyped.empty())
    report.Warning("not a switch the door knows, ignored: " + options.restTyped);
  CheckUser(report);
  const Configuration config = CheckConfiguration(options, report);
  // The drop file's path and the board's values come from the first four lines, so without them
  // there is nothing to follow.
  if (config.kitLines) {
    if (const std::optional<DropReading> reading = CheckDropFile(options, config, report))
      CheckCallersLine(options, *reading, report);
  }
  CheckDoorDirectory(report);
  CheckCatalogFile(report);
  CheckErrorLog(report);
  if (config.catalogLines) {
    CheckWrittenFile({"plain list", config.plainList, true, " is missing: it is made by M", true},
                     report);
    CheckWrittenFile({"ANSI list", config.colourList, true, " is missing: it is made by M", true},
                     report);
  }
  CheckRunDirectory(report);
  return report;
}

}  // namespace harrow
