// Replacing a file's whole contents (the text lists, the drop file written
// back) without taking over or losing what the sysop set up for it.
//
// The new contents go to a temporary file beside the file, created
// exclusively under an unpredictable name without following a link, and are
// renamed over the file once complete, so a reader sees the old contents or
// the new, never a mix. A symbolic link is followed to the file it names, and
// that file is replaced. Where a rename would change what the file is (its
// owner or group, a second hard link to it, or a directory the door may not
// write), the file is rewritten in place instead: same inode, owner, group
// and mode. A file the door has no right to write is never written.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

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

  // Follows links, checks the right to write, and prepares the temporary
  // file or the rewrite in place. Returns 0 or the errno of the failure.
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
  int CreateTemporary();
  bool OwnerWouldChange();
  int OpenForRewrite();
  void OpenSpool();
  int RewriteInPlace();
  int CopySpool();
  int RenameIntoPlace();

  std::string path_;
  std::string target_;  // the path with its links followed
  std::string temporary_;
  std::string pending_;  // the new contents of a rewrite in place, without a spool
  UniqueFd spool_;       // or the file without a name that holds them
  off_t spooled_ = 0;
  struct stat original_ {};
  bool exists_ = false;
  bool inPlace_ = false;
  UniqueFd targetFile_;     // the file itself, for a rewrite in place
  UniqueFd temporaryFile_;  // the temporary file, while it is written
};

// The whole replacement in one call. Returns 0 or errno; on failure the file
// is as it was.
int ReplaceFileContents(const std::string& path, std::string_view contents);

}  // namespace harrow
