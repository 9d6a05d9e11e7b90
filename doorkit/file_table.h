// The application's open files by file number, as the door holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// File numbers stay small (the lowest free one is given out), so the files
// sit in slots indexed by number: finding one, as every record read does,
// is one look at its slot. A file keeps its place in memory while it is
// open, whatever else opens or closes.
struct FileTable {
 public:
  // The file open under number; nullptr when none is.
  OpenedFile* Find(int number) const {
    if (number < 0 || static_cast<std::size_t>(number) >= slots_.size()) return nullptr;
    return slots_[static_cast<std::size_t>(number)].get();
  }
  bool Empty() const;
  int NextFreeNumber() const;  // file numbers 1 and 2 belong to the kit
  void Add(int number, OpenedFile file);
  // Takes the file out of the table; nullptr when none was open under number.
  std::unique_ptr<OpenedFile> Take(int number);
  // Takes every file out, in the order of their numbers.
  std::vector<std::unique_ptr<OpenedFile>> TakeAll();
  template <typename Visit>
  void ForEach(const Visit& visit) {
    for (const std::unique_ptr<OpenedFile>& slot : slots_)
      if (slot) visit(*slot);
  }

 private:
  std::vector<std::unique_ptr<OpenedFile>> slots_;  // by number; an empty slot is free
};

}  // namespace harrow
