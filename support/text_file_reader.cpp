#include "support/text_file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/number_text.h"
#include "support/unique_fd.h"

namespace harrow {

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';
constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kBlank = ' ';
constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

int ReadWholeFile(int descriptor, std::string& content) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return errno;
  if (S_ISDIR(status.st_mode)) return EISDIR;
  std::string bytes;
  char buffer[kReadSize];
  for (;;) {
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  content = std::move(bytes);
  return 0;
}

int ReadWholeFile(const std::string& path, std::string& content) {
  const UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!file.IsOpen()) return errno;
  return ReadWholeFile(file.Get(), content);
}

TextFileReader::TextFileReader(std::string content) : content_(std::move(content)) {}

bool TextFileReader::Load(const std::string& path) {
  std::string content;
  if (ReadWholeFile(path, content) != 0) return false;
  content_ = std::move(content);
  position_ = 0;
  inside_line_ = false;
  line_number_ = 0;
  return true;
}

bool TextFileReader::AtEnd() const { return position_ >= content_.size(); }

// Boards write CR LF or bare LF; a CR right before the LF (or at the very
// end of the file) belongs to the line end, any other CR is text. NULs and
// trailing blanks are kept as the board wrote them.
bool TextFileReader::ReadLine(std::string& line) {
  if (AtEnd()) return false;
  if (!inside_line_) ++line_number_;
  inside_line_ = false;
  const std::size_t feed = content_.find(kLineFeed, position_);
  const std::size_t end = feed == std::string::npos ? content_.size() : feed;
  std::size_t textEnd = end;
  if (textEnd > position_ && content_[textEnd - 1] == kCarriageReturn) --textEnd;
  line.assign(content_, position_, textEnd - position_);
  position_ = feed == std::string::npos ? content_.size() : feed + 1;
  return true;
}

// An item ends at a comma (consumed: the line goes on) or at the line end
// (consumed: the next item starts on the next line). A quoted item runs to
// its closing quote; what follows the quote up to the comma or line end is
// dropped.
bool TextFileReader::ReadItem(std::string& item) {
  if (AtEnd()) return false;
  if (!inside_line_) ++line_number_;
  while (position_ < content_.size() && content_[position_] == kBlank) ++position_;

  item.clear();
  std::size_t scan = position_;
  if (scan < content_.size() && content_[scan] == kQuote) {
    const std::size_t closing = content_.find_first_of("\"\n", scan + 1);
    const std::size_t textEnd = closing == std::string::npos ? content_.size() : closing;
    item.assign(content_, scan + 1, textEnd - scan - 1);
    if (!item.empty() && item.back() == kCarriageReturn && textEnd < content_.size() &&
        content_[textEnd] == kLineFeed)
      item.pop_back();
    scan = textEnd < content_.size() && content_[textEnd] == kQuote ? textEnd + 1 : textEnd;
    while (scan < content_.size() && content_[scan] != kComma && content_[scan] != kLineFeed)
      ++scan;
  } else {
    const std::size_t stop = content_.find_first_of(",\n", scan);
    scan = stop == std::string::npos ? content_.size() : stop;
    std::size_t textEnd = scan;
    const bool atLineEnd = scan >= content_.size() || content_[scan] == kLineFeed;
    if (atLineEnd && textEnd > position_ && content_[textEnd - 1] == kCarriageReturn) --textEnd;
    item.assign(content_, position_, textEnd - position_);
  }

  inside_line_ = scan < content_.size() && content_[scan] == kComma;
  position_ = scan < content_.size() ? scan + 1 : scan;
  return true;
}

bool TextFileReader::ReadNumber(double& number) {
  std::string item;
  if (!ReadItem(item)) return false;
  number = NumericValue(item);
  return true;
}

}  // namespace harrow
