/*
 * Each open file sits behind its own pointer, so growing the slots moves pointers and never an
 * OpenedFile; emptied slots stay in place until TakeAll clears them.
 */
#include "doorkit/file_table.h"

#include <algorithm>
#include <utility>

namespace harrow {

namespace {

constexpr int kFirstApplicationFile = 3;  // 1 and 2 are the kit's own files

}  // namespace

bool FileTable::Empty() const {
  return std::none_of(slots_.begin(), slots_.end(),
                      [](const std::unique_ptr<OpenedFile>& slot) { return slot != nullptr; });
}

int FileTable::NextFreeNumber() const {
  // With 3 and 5 open this gives 4; past the last slot Find returns nullptr, which ends the loop.
  int number = kFirstApplicationFile;
  while (Find(number) != nullptr) ++number;
  return number;
}

void FileTable::Add(int number, OpenedFile file) {
  const auto slot = static_cast<std::size_t>(number);
  if (slot >= slots_.size()) slots_.resize(slot + 1);
  slots_[slot] = std::make_unique<OpenedFile>(std::move(file));
}

std::unique_ptr<OpenedFile> FileTable::Take(int number) {
  if (Find(number) == nullptr) return nullptr;
  // The move leaves the slot null, which frees the number for NextFreeNumber.
  return std::move(slots_[static_cast<std::size_t>(number)]);
}

std::vector<std::unique_ptr<OpenedFile>> FileTable::TakeAll() {
  std::vector<std::unique_ptr<OpenedFile>> files;
  for (std::unique_ptr<OpenedFile>& slot : slots_)
    if (slot) files.push_back(std::move(slot));
  slots_.clear();
  return files;
}

}  // namespace harrow
