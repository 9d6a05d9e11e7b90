// The application's open files by file number, as the door holds them.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "support/unique_fd.h"

namespace harrow {

struct OpenedFile {
  UniqueFd descriptor;
  char mode = 0;  // 'I', 'O', 'A', 'R', 'B'; 0 when the mode letter matched none
  int recordLength = 0;
  bool shared = false;
  std::string path;     // as resolved on disk
  std::string pending;  // input read ahead for 'I' files
  // Records read ahead for 'R' files: the bytes of the records from number
  // readAheadFirst on, as the file held them at readAheadTime (seconds on
  // the door's monotonic clock); those before readAheadNext have been served.
  std::string readAhead;
  int64_t readAheadFirst = 0;
  int64_t readAheadNext = 0;
  double readAheadTime = 0;
};

struct FileTable {
  std::map<int, OpenedFile> files;
  int NextFreeNumber() const;  // file numbers 1 and 2 belong to the kit
};

}  // namespace harrow
