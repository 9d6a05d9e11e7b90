#include "catalog/catalog_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "doorkit/open_file.h"
#include "services/dos_services.h"
#include "services/file_names.h"
#include "services/file_trust.h"
#include "services/mount_locks.h"
#include "support/runtime_fault.h"

namespace harrow {

namespace {

constexpr std::string_view kRandomAccess = "R";
constexpr float kShared = 1;
constexpr mode_t kNewFilePermissions = 0666;  // narrowed by the umask

flock TurnLock() {
  // The braces also zero l_pid, which the open-file-description lock used by Take requires.
  flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(kRecordLockSpan);
  lock.l_len = 1;
  return lock;
}

}  // namespace

// A file of 500 bytes gives 500 / 198 = 2.53, so the last record is 2.
int32_t CatalogFile::LastRecord() const { return static_cast<int32_t>(std::floor(RecordCount)); }

CatalogFile OpenCatalog(Door& door) {
  CatalogFile file;
  file.number = OpenFile(door, kCatalogFileName, kRandomAccess, kShared, kRecordSize);
  // The count is taken once, here; AppendEntry takes a const file and leaves it as it was.
  file.RecordCount = static_cast<float>(FileLength(door, file.number) / double{kRecordSize});
  return file;
}

CatalogRecord ReadEntry(Door& door, const CatalogFile& file, int32_t recordNumber) {
  CatalogRecord record;
  ReadEntryInto(door, file, recordNumber, record);
  return record;
}

void WriteEntry(Door& door, const CatalogFile& file, int32_t recordNumber,
                const CatalogRecord& record) {
  WriteRecord(door, file.number, recordNumber, EncodeRecord(record));
}

int32_t AppendEntry(Door& door, const CatalogFile& file, const CatalogRecord& record) {
  return AppendRecord(door, file.number, EncodeRecord(record));
}

void CloseCatalog(Door& door, CatalogFile& file) {
  if (file.IsOpen()) CloseFile(door, file.number);
  // With the number back at 0, closing a second time does nothing.
  file.number = 0;
}

// The lock is tried without waiting, and between tries the wait sleeps on
// the signal descriptor: a hang-up or termination request that comes at any
// moment, even just before a try, wakes it, so a node whose caller has gone
// does not wait out another node's list making.
bool ListTurn::Take() {
  const std::string path = ResolvePath(kCatalogFileName);
  if (const int error =
          OpenTrustedFile(path, O_RDWR | O_CREAT | O_CLOEXEC, kNewFilePermissions, file_))
    ThrowFileFault(error, path);
  const int error = TakeLockWithin(file_.Get(), TurnLock(), kWhileHeld);
  if (error == EINTR) return false;
  if (error != 0) ThrowFileFault(error, path);
  return true;
}

std::string CatalogLockWarning() { return LocalLockWarning(ResolvePath(kCatalogFileName)); }

}  // namespace harrow
