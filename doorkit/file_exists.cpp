/*
 * Judges whether a file exists from the result code of a first-match search on the resolved name.
 */
#include "doorkit/file_exists.h"

#include "services/dos_services.h"
#include "services/file_names.h"

namespace harrow {

int FileExists(std::string_view name) {
  const int answer = FindFirst(ResolvePath(name), kFindAnyEntry);
  return (answer == kFindFileNotFound || answer == kFindNoMoreFiles) ? 0 : kFileIsThere;
}

}  // namespace harrow
