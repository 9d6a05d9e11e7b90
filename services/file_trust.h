// Which links the door follows and which files it writes through, for the
// files it opens by a name from outside (the text lists, the drop file,
// Harrow.DAT, BBSERROR.LOG, LK40.BSV) in directories that other local users
// may also write.
//
// Anyone who may add names to a directory may put a symbolic or hard link
// there that points at a file of the door's user (or, for a door run as
// root, at any file). The rule is the one the kernel's protected_symlinks
// applies to sticky directories, applied to every directory others may
// write: a symbolic link is followed only when it belongs to the door's
// user, to root or to the directory's owner; a file with a second name is
// written through only when it belongs to the door's user. Everything is
// decided on opened descriptors, so a name swapped between the check and
// the use changes nothing.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "support/unique_fd.h"

namespace harrow {

// True when users other than user (and root) may add names to the
// directory: its group or everybody may write it, or it belongs to another
// user.
bool OthersMayWrite(const struct stat& directory, uid_t user);

// True when the entry (a link or a file), standing in the directory, was
// put there by someone a door running as user trusts: that user, root or
// the directory's owner, or anybody where nobody else may add names.
bool PlacedByTrustedUser(const struct stat& directory, const struct stat& entry, uid_t user);

// True when the symbolic link, standing in the directory, may be followed
// by a door running as user.
bool LinkTrusted(const struct stat& directory, const struct stat& link, uid_t user);

// True when the file, standing in the directory, may be written through
// although it has more than one name.
bool HardLinkTrusted(const struct stat& directory, const struct stat& file, uid_t user);

// Who a uid is, for a message: "user bbs (uid 1001)", or "uid 1001" for a
// uid without an account.
std::string OwnerText(uid_t owner);

// The system log's line for a file with a second name that is refused.
std::string SecondNameRefusal(const std::string& file, const struct stat& status);

// The system log's line for a file that PlacedByTrustedUser refuses, to be
// written (the default) or, with reading, to be read.
enum class PlantedUse { kWriting, kReading };
std::string PlantedFileRefusal(const std::string& file, const struct stat& status,
                               PlantedUse use = PlantedUse::kWriting);

// Where a path leads once its trusted links are followed.
struct TrustedPath {
  UniqueFd directory;  // the directory that holds the file (O_PATH)
  struct stat directoryStatus {};
  std::string name;   // the file's name in it
  std::string shown;  // the file's path as followed, for messages
  UniqueFd file;      // the file itself (O_PATH, not followed); closed when missing
};

// Follows the path component by component from the current directory (or
// the root), following only links LinkTrusted allows. A last component
// that does not exist is no failure: the file is then missing. Returns 0 or
// errno; EPERM for a link not to be followed, with refusal saying which
// link and whose it is.
int FollowTrustedPath(const std::string& path, uid_t user, TrustedPath& found,
                      std::string& refusal);

// Opens the file the path leads to with open's flags and mode, through
// trusted links only and never following a link at the last step; a file
// with a second name that HardLinkTrusted refuses is neither emptied nor
// kept open. Returns 0 with the file in opened, or errno; EPERM with
// refusal as above. When directoryStatus is given it receives the status
// of the directory the opened file stands in, taken from its descriptor.
int OpenTrusted(const std::string& path, int flags, mode_t mode, uid_t user, UniqueFd& opened,
                std::string& refusal, struct stat* directoryStatus = nullptr);

// OpenTrusted for the door's own user, with a refusal said in the system
// log; the caller treats EPERM as any file it may not open.
int OpenTrustedFile(const std::string& path, int flags, mode_t mode, UniqueFd& opened);

}  // namespace harrow
