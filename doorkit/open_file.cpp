#include "doorkit/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "doorkit/caller_line.h"
#include "doorkit/door.h"
#include "doorkit/file_table.h"
#include "doorkit/output.h"
#include "services/clock.h"
#include "services/dos_services.h"
#include "services/file_io.h"
#include "services/file_names.h"
#include "services/file_trust.h"
#include "support/fixed_field.h"
#include "support/number_text.h"
#include "support/pc_colours.h"
#include "support/runtime_fault.h"

namespace harrow {

namespace {

constexpr int kDefaultRecordLength = 128;
constexpr int kNotFoundColour = pc::kLightRed;
constexpr int kWithBell = 1;
constexpr int kOneLineEnd = 1;
constexpr mode_t kNewFilePermissions = 0666;  // narrowed by the umask
constexpr std::size_t kReadAheadSize = 4096;
// Records are read in blocks of this many, and a block serves only while it
// is younger than the window: a list of the whole catalog then costs one
// read per block, and each record is still as the disk held it a moment ago.
// The age is taken from the coarse monotonic clock, a few milliseconds
// either way being nothing to the window.
constexpr int64_t kReadAheadRecords = 256;
constexpr double kReadAheadWindowSeconds = 0.01;
constexpr auto kRetryDelayUnit = std::chrono::milliseconds(55);  // one PC clock tick
// An exclusive lock over the bytes records can take up, held by the open
// file description (not the process), so two opens of the same file in one
// program conflict just as two nodes do.
constexpr off_t kRecordsLockLength = static_cast<off_t>(kRecordLockSpan);

constexpr int kBadFileNumber = 52;
constexpr int kBadFileMode = 54;
constexpr int kBadRecordNumber = 63;
constexpr int kPermissionDenied = 70;

struct ModeLetter {
  char letter;
  int flags;
};
constexpr ModeLetter kModes[] = {
    {'I', O_RDONLY},
    {'O', O_WRONLY | O_CREAT | O_TRUNC},
    {'A', O_WRONLY | O_CREAT | O_APPEND},
    {'R', O_RDWR | O_CREAT},
    {'B', O_RDWR | O_CREAT},
};

const ModeLetter* FindMode(std::string_view mode) {
  if (mode.size() != 1) return nullptr;
  for (const ModeLetter& entry : kModes)
    if (entry.letter == mode[0]) return &entry;
  return nullptr;
}

bool PathExists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// The faults are raised out of line, so that the checks that come before
// every record read stay small enough to be made in place.
[[noreturn]] void FileNotOpen() { throw RuntimeFault{kBadFileNumber, "file number not open"}; }

[[noreturn]] void NotOpenedForRecords(const OpenedFile& file) {
  throw RuntimeFault{kBadFileMode, "record access to a file not opened \"R\": " + file.path};
}

OpenedFile& OpenedOrFault(Door& door, int number) {
  OpenedFile* const file = door.files.Find(number);
  if (file == nullptr) [[unlikely]]
    FileNotOpen();
  return *file;
}

OpenedFile& RecordFile(Door& door, int number) {
  OpenedFile& file = OpenedOrFault(door, number);
  if (file.mode != 'R') [[unlikely]]
    NotOpenedForRecords(file);
  return file;
}

off_t RecordOffset(const OpenedFile& file, int64_t recordNumber) {
  return static_cast<off_t>((recordNumber - 1) * file.recordLength);
}

[[noreturn]] void RecordNumberBelowOne(const OpenedFile& file) {
  throw RuntimeFault{kBadRecordNumber, "record number below 1: " + file.path};
}

[[noreturn]] void RecordNumberPastLargestFile(const OpenedFile& file) {
  throw RuntimeFault{kBadRecordNumber, "record number past the largest file: " + file.path};
}

// A record's place must be a file offset: past that, working it out would
// wrap around to the place of another record, and a read ahead would take
// bytes from outside its block.
int64_t CheckedRecordNumber(const OpenedFile& file, double recordNumber) {
  constexpr double kBeyondWholeRecords = 9223372036854775808.0;  // 2 to the 63rd
  const double rounded = RoundHalfEven(recordNumber);
  if (!(rounded >= 1)) RecordNumberBelowOne(file);
  if (!(rounded < kBeyondWholeRecords)) RecordNumberPastLargestFile(file);
  const auto record = static_cast<int64_t>(rounded);
  if (record - 1 > std::numeric_limits<off_t>::max() / file.recordLength)
    RecordNumberPastLargestFile(file);
  return record;
}

off_t LengthOf(const OpenedFile& file) {
  struct stat status {};
  if (fstat(file.descriptor.Get(), &status) != 0) ThrowFileFault(errno, file.path);
  return status.st_size;
}

void WriteAllAt(const OpenedFile& file, std::string_view bytes, off_t offset) {
  if (const int error = harrow::WriteAllAt(file.descriptor.Get(), bytes, offset))
    ThrowFileFault(error, file.path);
}

void WriteAll(const OpenedFile& file, std::string_view bytes) {
  if (const int error = harrow::WriteAll(file.descriptor.Get(), bytes))
    ThrowFileFault(error, file.path);
}

// The sharing retries say how long a conflict may last: retries times the
// delay, in clock ticks.
std::chrono::milliseconds ConflictLimit(const Door& door) {
  const int retries = std::max(door.state.ShareRetries, 0);
  const int delay = std::max(door.state.ShareRetryDelay, 0);
  return kRetryDelayUnit * retries * delay;
}

// A hang-up or termination request while the append waited: the entry is
// not stored, and the call ends as it would at a prompt.
[[noreturn]] void EndCallInLockWait(Door& door) {
  if (CarrierPresent(door) == 0) LineLost(door);
  if (door.hooks.endRequested != nullptr) door.hooks.endRequested(door);
  EndProgram();
}

// Waits for the lock while another node holds it, for as long as the
// sharing retries allow; a conflict that lasts longer is fault 70.
class RecordsLock {
 public:
  RecordsLock(Door& door, const OpenedFile& file) : file_(file) {
    const int error =
        LockFromStartWithin(file_.descriptor.Get(), kRecordsLockLength, ConflictLimit(door));
    if (error == 0) return;
    if (error == EINTR) EndCallInLockWait(door);
    if (error == EAGAIN)
      throw RuntimeFault{kPermissionDenied, "lock conflict outlasted the retries: " + file_.path};
    ThrowFileFault(error, file_.path);
  }
  ~RecordsLock() { UnlockFromStart(file_.descriptor.Get(), kRecordsLockLength); }
  RecordsLock(const RecordsLock&) = delete;
  RecordsLock& operator=(const RecordsLock&) = delete;

 private:
  const OpenedFile& file_;
};

// Moves the next line of an input file out of its read-ahead buffer; a CR
// before the LF (or before the end of the file) belongs to the line end.
bool TakeLine(std::string& pending, bool atEnd, std::string& line) {
  const auto feed = pending.find('\n');
  if (feed == std::string::npos && !atEnd) return false;
  const std::size_t end = feed == std::string::npos ? pending.size() : feed;
  std::size_t textEnd = end;
  if (textEnd > 0 && pending[textEnd - 1] == '\r') --textEnd;
  line.assign(pending, 0, textEnd);
  pending.erase(0, feed == std::string::npos ? end : end + 1);
  return true;
}

// Into a buffer the caller keeps: the read-ahead block is read again and
// again at one size.
void ReadAt(const OpenedFile& file, off_t offset, std::size_t size, std::string& bytes) {
  if (const int error = harrow::ReadAt(file.descriptor.Get(), offset, size, bytes))
    ThrowFileFault(error, file.path);
}

std::size_t BlockOffsetOf(const OpenedFile& file, int64_t record) {
  return static_cast<std::size_t>(record - file.readAheadFirst) *
         static_cast<std::size_t>(file.recordLength);
}

// A record is served from the block only when the block is young, holds the
// whole record and has not served it yet (reading a record again always
// goes to the disk).
bool BlockHolds(const OpenedFile& file, int64_t record, double now) {
  if (file.readAhead.empty() || record < file.readAheadNext) return false;
  const double age = now - file.readAheadTime;
  if (age < 0 || age >= kReadAheadWindowSeconds) return false;
  return BlockOffsetOf(file, record) + static_cast<std::size_t>(file.recordLength) <=
         file.readAhead.size();
}

void ReadBlock(OpenedFile& file, int64_t record, double now) {
  ReadAt(file, RecordOffset(file, record),
         static_cast<std::size_t>(kReadAheadRecords * file.recordLength), file.readAhead);
  file.readAheadFirst = record;
  file.readAheadNext = record;
  file.readAheadTime = now;
}

// A record the block holds whole (see BlockHolds); the records up to it
// count as served.
std::string_view TakeFromBlock(OpenedFile& file, int64_t record) {
  file.readAheadNext = record + 1;
  return std::string_view(file.readAhead.data() + BlockOffsetOf(file, record),
                          static_cast<std::size_t>(file.recordLength));
}

// The first record of a block just read: fewer bytes or none past what the
// file held.
std::string_view TakeFirstOfBlock(OpenedFile& file, int64_t record) {
  file.readAheadNext = record + 1;
  return std::string_view(file.readAhead).substr(0, static_cast<std::size_t>(file.recordLength));
}

// Whatever the door writes is read back as written, through any of its opens.
void ForgetReadAhead(Door& door) {
  door.files.ForEach([](OpenedFile& file) { file.readAhead.clear(); });
}

std::string_view ReadAheadRecord(Door& door, OpenedFile& file, int64_t record) {
  const double now = door.clock->RoughMonotonicSeconds();
  if (BlockHolds(file, record, now)) [[likely]]
    return TakeFromBlock(file, record);
  ReadBlock(file, record, now);
  return TakeFirstOfBlock(file, record);
}

void CloseDescriptor(OpenedFile& file) {
  const int error = file.descriptor.Close();
  if (error != 0) ThrowFileFault(error, file.path);
}

}  // namespace

void SetShareRetry(Door& door, int retries, int delay) {
  door.state.ShareRetries = retries;
  door.state.ShareRetryDelay = delay;
}

int OpenFile(Door& door, std::string_view name, std::string_view mode, float share,
             float recordLength) {
  const ModeLetter* letter = FindMode(mode);
  const std::string path = ResolvePath(name);
  if (letter != nullptr && letter->letter == 'I' && !PathExists(path)) {
    DoorPrint(door, door.state.NotFoundText, kWithBell, kOneLineEnd, kNotFoundColour);
    return -1;
  }
  const int number = door.files.NextFreeNumber();
  if (letter == nullptr) return number;

  // Linux lets every process read and write an open file, so a shared open
  // and an ordinary one are the same open; the difference is kept for callers.
  OpenedFile file;
  file.mode = letter->letter;
  file.shared = share == kKitFlagOn && door.state.NetworkMode == kKitFlagOn;
  file.path = path;
  if (file.mode == 'R') {
    const int16_t length = RoundToInt16(recordLength);
    file.recordLength = length >= 1 ? length : kDefaultRecordLength;
  }
  if (const int error =
          OpenTrustedFile(path, letter->flags | O_CLOEXEC, kNewFilePermissions, file.descriptor))
    ThrowFileFault(error, path);
  door.files.Add(number, std::move(file));
  return number;
}

void CloseFile(Door& door, int number) {
  const std::unique_ptr<OpenedFile> file = door.files.Take(number);
  if (file != nullptr) CloseDescriptor(*file);
}

// Every file is closed even when one reports a failure; the first failure
// is raised afterwards.
void CloseAllFiles(Door& door) {
  const std::vector<std::unique_ptr<OpenedFile>> files = door.files.TakeAll();
  int firstError = 0;
  std::string failedPath;
  for (const std::unique_ptr<OpenedFile>& file : files) {
    const int error = file->descriptor.Close();
    if (error != 0 && firstError == 0) {
      firstError = error;
      failedPath = file->path;
    }
  }
  if (firstError != 0) ThrowFileFault(firstError, failedPath);
}

double FileLength(Door& door, int number) {
  return static_cast<double>(LengthOf(OpenedOrFault(door, number)));
}

// Past the end of the file the record is blank.
std::string ReadRecord(Door& door, int number, double recordNumber) {
  std::string bytes(ReadRecordBytes(door, number, recordNumber));
  bytes.resize(static_cast<std::size_t>(RecordFile(door, number).recordLength), ' ');
  return bytes;
}

std::string_view ReadRecordBytes(Door& door, int number, double recordNumber) {
  OpenedFile& file = RecordFile(door, number);
  return ReadAheadRecord(door, file, CheckedRecordNumber(file, recordNumber));
}

// A whole number rounds to itself, and one of 32 bits always has a place in
// a file, so only its lower bound is checked.
std::string_view ReadRecordBytes(Door& door, int number, int32_t recordNumber) {
  OpenedFile& file = RecordFile(door, number);
  if (recordNumber < 1) [[unlikely]]
    RecordNumberBelowOne(file);
  return ReadAheadRecord(door, file, recordNumber);
}

void ReadRecords(Door& door, int number, double firstRecord, int count, std::string& bytes) {
  const OpenedFile& file = RecordFile(door, number);
  const int64_t record = CheckedRecordNumber(file, firstRecord);
  const auto size =
      static_cast<std::size_t>(std::max(count, 0)) * static_cast<std::size_t>(file.recordLength);
  ReadAt(file, RecordOffset(file, record), size, bytes);
}

void WriteRecord(Door& door, int number, double recordNumber, std::string_view bytes) {
  const OpenedFile& file = RecordFile(door, number);
  const int64_t record = CheckedRecordNumber(file, recordNumber);
  ForgetReadAhead(door);
  WriteAllAt(file, FitToWidth(bytes, static_cast<std::size_t>(file.recordLength)),
             RecordOffset(file, record));
}

// The record number follows from the length as the record count does: a
// trailing partial record is completed when less than half of it is there
// and skipped over otherwise. An append that fails part-way (a full disk)
// cuts the file back to the length it had, so that no torn record stays
// behind and the next append does not leave a gap.
int32_t AppendRecord(Door& door, int number, std::string_view bytes) {
  const OpenedFile& file = RecordFile(door, number);
  ForgetReadAhead(door);
  const RecordsLock lock(door, file);
  const off_t lengthBefore = LengthOf(file);
  const float recordCount =
      static_cast<float>(static_cast<double>(lengthBefore) / file.recordLength);
  const int32_t record = RoundToInt32(recordCount + 1.0f);
  try {
    WriteAllAt(file, FitToWidth(bytes, static_cast<std::size_t>(file.recordLength)),
               RecordOffset(file, record));
  } catch (const RuntimeFault&) {
    while (ftruncate(file.descriptor.Get(), lengthBefore) != 0 && errno == EINTR) {
    }
    throw;
  }
  return record;
}

void WriteText(Door& door, int number, std::string_view text) {
  const OpenedFile& file = OpenedOrFault(door, number);
  if (file.mode != 'O' && file.mode != 'A')
    throw RuntimeFault{kBadFileMode, "text output to " + file.path};
  ForgetReadAhead(door);
  WriteAll(file, text);
}

bool ReadTextLine(Door& door, int number, std::string& line) {
  OpenedFile& file = OpenedOrFault(door, number);
  if (file.mode != 'I') throw RuntimeFault{kBadFileMode, "text input from " + file.path};
  char buffer[kReadAheadSize];
  while (!TakeLine(file.pending, false, line)) {
    const ssize_t got = read(file.descriptor.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowFileFault(errno, file.path);
    }
    if (got == 0) return !file.pending.empty() && TakeLine(file.pending, true, line);
    file.pending.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

}  // namespace harrow
