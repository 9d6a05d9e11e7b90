/*
 * Each transfer loops over one system call, shrinking the view or advancing a fill count until
 * nothing is left, and hands errno back as a value. WriteWholeFile chains open, WriteAll and
 * close, stopping at the first error. Descriptors passed in stay open.
 */
#include "services/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "services/file_trust.h"
#include "support/unique_fd.h"

namespace harrow {

namespace {

constexpr mode_t kWholeFileMode = 0644;

}  // namespace

int WriteAllAt(int descriptor, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = pwrite(descriptor, bytes.data(), bytes.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // pwrite leaves the file position alone: 4 of 10 bytes written at offset 100 leave 6 for
    // offset 104.
    offset += written;
  }
  return 0;
}

int WriteAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int ReadAt(int descriptor, off_t offset, std::size_t size, std::string& bytes) {
  bytes.resize(size);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = pread(descriptor, bytes.data() + filled, size - filled, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, as a later library call may change errno.
      const int error = errno;
      bytes.clear();
      return error;
    }
    // End of file: with 30 of 100 bytes read, the last resize trims to 30.
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    offset += got;
  }
  bytes.resize(filled);
  return 0;
}

int WriteWholeFile(const std::string& path, std::string_view bytes) {
  UniqueFd file;
  if (const int error = OpenTrustedFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC,
                                        kWholeFileMode, file))
    return error;
  // O_TRUNC has already dropped the old contents, so a failure here cannot bring them back.
  if (const int error = WriteAll(file.Get(), bytes)) return error;
  return file.Close();
}

}  // namespace harrow
