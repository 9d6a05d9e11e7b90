/*
 * Checks a reader that takes text either line by line or as items parted by commas and line ends.
 * Both ways share one position, so a line read after some items gives what is left of that line.
 * Each read returns false once the text is used up.
 */
#include "support/text_file_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace harrow {
namespace {

std::vector<std::string> AllLines(TextFileReader& reader) {
  std::vector<std::string> lines;
  std::string line;
  while (reader.ReadLine(line)) lines.push_back(line);
  return lines;
}

TEST(TextFileReaderLines, BothLineEndsAndContentKeptAsWritten) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  // A carriage return is dropped before a line feed or at the very end, but kept inside a line. A
  // last line needs no line end, and empty content has no lines at all.
  const Case cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\nb\r", {"a", "b"}},
      {"a\rb\n", {"a\rb"}},
      {"\n\r\n", {"", ""}},
      {"", {}},
      {std::string("38400\0 \r\nJOHN  \n", 15), {std::string("38400\0 ", 7), "JOHN  "}},
  };
  for (const Case& c : cases) {
    TextFileReader reader(c.content);
    EXPECT_EQ(AllLines(reader), c.lines) << c.content;
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST(TextFileReaderItems, CommasQuotesAndLineEnds) {
  TextFileReader reader("  one,\"two, too\" ,three\r\n\"open\r\n4.5,  &H2E8\nlast");
  std::string item;
  std::vector<std::pair<std::string, int>> items;
  while (reader.ReadItem(item)) items.emplace_back(item, reader.LineNumber());
  const std::vector<std::pair<std::string, int>> expected = {
      {"one", 1}, {"two, too", 1}, {"three", 1}, {"open", 2},
      {"4.5", 3}, {"&H2E8", 3},    {"last", 4}};
  EXPECT_EQ(items, expected);
}

TEST(TextFileReaderItems, EmptyItemsAndTrailingComma) {
  TextFileReader reader(",x,\n\ny");
  std::string item;
  std::vector<std::string> items;
  while (reader.ReadItem(item)) items.push_back(item);
  // The comma at the end of the first line opens one more empty item, and the blank line gives
  // another, hence two in a row before y.
  EXPECT_EQ(items, (std::vector<std::string>{"", "x", "", "", "y"}));
}

TEST(TextFileReaderItems, NumbersAndMixingWithLines) {
  TextFileReader reader("12, 2.5 ,abc\nrest of, the line\n7\n");
  double number = -1;
  ASSERT_TRUE(reader.ReadNumber(number));
  EXPECT_EQ(number, 12);
  ASSERT_TRUE(reader.ReadNumber(number));
  EXPECT_EQ(number, 2.5);
  std::string line;
  ASSERT_TRUE(reader.ReadLine(line));  // the rest of the current line
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(reader.LineNumber(), 1);
  ASSERT_TRUE(reader.ReadLine(line));
  EXPECT_EQ(line, "rest of, the line");
  EXPECT_EQ(reader.LineNumber(), 2);
  ASSERT_TRUE(reader.ReadNumber(number));
  EXPECT_EQ(number, 7);
  EXPECT_EQ(reader.LineNumber(), 3);
  EXPECT_FALSE(reader.ReadNumber(number));
  EXPECT_FALSE(reader.ReadLine(line));
}

TEST(TextFileReaderLoad, ReadsAFileBinaryAndFailsOnAMissingOne) {
  const std::string path = testing::TempDir() + "reader_test.txt";
  {
    // The inner block closes the stream, so the bytes are written out before Load opens the file.
    std::ofstream file(path, std::ios::binary);
    file << std::string("C:\\BBS\r\n\0\0\r\n", 12);
  }
  TextFileReader reader;
  ASSERT_TRUE(reader.Load(path));
  EXPECT_EQ(AllLines(reader), (std::vector<std::string>{"C:\\BBS", std::string("\0\0", 2)}));
  std::remove(path.c_str());
  EXPECT_FALSE(reader.Load(path));
}

}  // namespace
}  // namespace harrow
