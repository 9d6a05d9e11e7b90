#include "doorkit/file_table.h"

namespace harrow {

namespace {

constexpr int kFirstApplicationFile = 3;  // 1 and 2 are the kit's own files

}  // namespace

int FileTable::NextFreeNumber() const {
  int number = kFirstApplicationFile;
  while (files.count(number) != 0) ++number;
  return number;
}

}  // namespace harrow
