// Whether a lock on a file reaches every machine that shares it. Two nodes
// on two machines keep each other's adds whole only when their locks meet in
// one lock manager; a FUSE file system, or an NFS mount whose locks are kept
// on the client (nolock, local_lock=posix or all), locks on this machine
// alone, and the door cannot see that from the lock calls themselves. The
// mount table's entry for the mount that holds the file tells.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace harrow {

// One line of a mountinfo table (/proc/self/mountinfo).
struct MountEntry {
  unsigned major = 0, minor = 0;  // the device numbers of the file system
  std::string mountPoint;         // its escapes (\040 for a blank) undone
  std::string mountOptions;       // per mount, before the separator
  std::string type;               // "nfs4", "fuse.sshfs", ...
  std::string source;
  std::string superOptions;  // per file system, after it
};

std::vector<MountEntry> ParseMountTable(std::string_view table);

// The entry for the mount that holds a file: among those whose mount point
// holds its real path, the deepest, the latest of equals (a later mount
// covers an earlier one); entries of the file's own device win over
// others. Null when none holds it.
const MountEntry* MountHolding(const std::vector<MountEntry>& table, const std::string& realPath,
                               dev_t device);

// Why locks on the mount may stay on this machine; empty when nothing says so.
std::string LocalLockReason(const MountEntry& mount);

// The warning for a file (or, while it does not exist yet, its directory)
// whose locks may stay on this machine; empty when none is due or the mount
// table cannot be read. The table is the process's own, or the file that
// HARROW_MOUNT_TABLE names (the tests' stand-in for a mount they cannot
// make).
std::string LocalLockWarning(const std::string& path);

}  // namespace harrow
