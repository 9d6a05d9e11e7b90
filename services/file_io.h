// Reads and writes that see a whole transfer through: they go on after an
// interrupted call and after a part of the bytes, and report the errno of a
// failure (0 when everything went). What a failure means for the call is
// the caller's to decide.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace harrow {

// Writes every byte at the offset, or at the file position.
int WriteAllAt(int descriptor, std::string_view bytes, off_t offset);
int WriteAll(int descriptor, std::string_view bytes);
// Reads what the file holds from the offset on, up to size bytes (fewer at
// the end of the file), into a buffer the caller keeps: a buffer already of
// that size needs no clearing. A failed read leaves it empty, never half
// new.
int ReadAt(int descriptor, off_t offset, std::size_t size, std::string& bytes);
// Creates the file or empties it, with mode 0644 (narrowed by the umask),
// and writes the bytes; the close's error counts too. The file is opened
// through trusted links only (see file_trust.h): a refused one is EPERM.
int WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace harrow
