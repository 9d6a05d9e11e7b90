// Replacing a file's whole contents (the text lists, the drop file written
// back) without taking over or losing what the sysop set up for it, and
// without writing through a link someone else planted.
//
// The path is followed only through links FollowTrustedPath trusts (see
// file_trust.h); a file with a second name in a directory others may write
// is written only when it belongs to the door's user. A refused link is left
// alone and named in the system log.
//
// The new contents go to a file without a name in the file's directory
// (O_TMPFILE), which is named and renamed over the file once complete, so
// a reader sees the old contents or the new, never a mix, and a door killed
// meanwhile leaves nothing behind. Where the file system has no such files,
// the temporary file gets an unpredictable name, created exclusively, and
// the door's own temporary files of that pattern left by a killed door are
// removed first. Where a rename would change what the file is (its owner or
// group, a second hard link to it, or a directory the door may not write),
// the file is rewritten in place instead: same inode, owner, group and
// mode. A file the door has no right to write is never written. A file
// missing when the door looks for it is made anew.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "services/file_trust.h"
#include "support/unique_fd.h"

namespace harrow {

class FileReplacement {
 public:
  // path: the file as found on disk (its letter case already resolved).
  explicit FileReplacement(std::string path);
  // Abandons a replacement that was not committed.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Follows trusted links, checks the right to write, and prepares the
  // temporary file or the rewrite in place. Returns 0 or the errno of the
  // failure; EPERM for a link that is not to be followed or written through.
  int Begin();
  // Adds bytes to the new contents. Returns 0 or errno.
  int Write(std::string_view bytes);
  // Makes the new contents the file's. Returns 0 or errno; after a failure
  // the temporary file is gone.
  int Commit();
  // Drops the new contents: the file stays as it was, the temporary file goes.
  void Abandon() noexcept;

  // True when the file is rewritten in place rather than renamed over.
  bool InPlace() const { return inPlace_; }

 private:
  int Refuse(const std::string& refusal);
  void ExamineAgain();
  int ExamineExisting();
  int CheckRightToWrite() const;
  int OpenExisting();
  void RemoveStaleTemporaries();
  int CreateTemporary();
  int CreateNamedTemporary();
  bool OwnerWouldChange();
  void OpenSpool();
  int RewriteInPlace();
  int CopySpool();
  int NameTemporary();
  int RenameIntoPlace();

  std::string path_;
  TrustedPath target_;     // the file's directory and name, its links followed
  std::string temporary_;  // the temporary file's name in that directory, once it has one
  std::string pending_;    // the new contents of a rewrite in place, without a spool
  UniqueFd spool_;         // or the file without a name that holds them
  off_t spooled_ = 0;
  struct stat original_ {};
  bool exists_ = false;
  bool inPlace_ = false;
  UniqueFd targetFile_;     // the file itself, opened for writing
  UniqueFd temporaryFile_;  // the temporary file, while it is written
};

// The whole replacement in one call. Returns 0 or errno; on failure the file
// is as it was.
int ReplaceFileContents(const std::string& path, std::string_view contents);

}  // namespace harrow
