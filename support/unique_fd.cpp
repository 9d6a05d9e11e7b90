/*
 * Release empties the object before the number is closed or passed on, so no descriptor is closed
 * twice.
 */
#include "support/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace harrow {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Self-assignment would otherwise close the descriptor being kept.
  if (this != &other) {
    Close();
    descriptor_ = other.Release();
  }
  return *this;
}

int UniqueFd::Release() {
  const int descriptor = descriptor_;
  descriptor_ = -1;
  return descriptor;
}

int UniqueFd::Close() {
  if (descriptor_ < 0) return 0;
  const int failed = close(Release());
  return failed != 0 && errno != EINTR ? errno : 0;
}

}  // namespace harrow
