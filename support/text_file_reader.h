// Reads the text files that configuration and drop files are: whole lines,
// comma-separated items and numbers, from the top. Both CR LF and bare LF end
// a line.
#pragma once

#include <string>
#include <string_view>

namespace harrow {

// Reads a whole file into content. Returns 0, or the errno of the failure
// (EISDIR for a directory, whose reading would otherwise fail obscurely).
int ReadWholeFile(const std::string& path, std::string& content);
// The same for a file opened already, from its current position.
int ReadWholeFile(int descriptor, std::string& content);

class TextFileReader {
 public:
  TextFileReader() = default;
  explicit TextFileReader(std::string content);

  // Loads a whole file; false when it cannot be read.
  bool Load(const std::string& path);

  // The next whole line without its line end. False at the end of the file.
  bool ReadLine(std::string& line);

  // The next item: leading blanks skipped, ending at a comma or the line end;
  // a double-quoted item may hold commas. The following item starts after
  // the comma, or on the next line. False at the end of the file.
  bool ReadItem(std::string& item);

  // The number at the start of the next item (NumericValue of it).
  bool ReadNumber(double& number);

  // The line number (1-based) of the value read last, for messages.
  int LineNumber() const { return line_number_; }
  bool AtEnd() const;

 private:
  std::string content_;
  std::size_t position_ = 0;
  bool inside_line_ = false;  // an item ended at a comma: the line goes on
  int line_number_ = 0;
};

}  // namespace harrow
