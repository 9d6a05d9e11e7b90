#include "doorkit/escape_sequences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harrow {
namespace {

const std::string kEsc = "\x1b";

// Every key the reader gives out, asked for after each byte as the door
// does, the bytes all arriving at one moment.
std::string KeysOf(EscapeSequenceReader& reader, const std::string& bytes, double now = 0) {
  std::string keys;
  for (const char byte : bytes) {
    reader.Take(static_cast<unsigned char>(byte), now);
    while (const std::optional<char> key = reader.NextKey(now)) keys += *key;
  }
  return keys;
}

std::string KeysOf(const std::string& bytes) {
  EscapeSequenceReader reader;
  return KeysOf(reader, bytes);
}

struct Case {
  std::string name;
  std::string bytes;
  std::string keys;
};

// What terminals send for the keys a caller may press, and the bytes around
// them. An unfinished sequence at the end gives nothing yet.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"plain text", "Keytes", "Keytes"},
      {"arrows", kEsc + "[A" + kEsc + "[B" + kEsc + "[C" + kEsc + "[D", ""},
      {"Home, Delete, F1 among text",
       "Key" + kEsc + "[1~" + "t" + kEsc + "[3~" + "es" + kEsc + "OP", "Keytes"},
      {"modified key with parameters", "a" + kEsc + "[1;5C" + "b", "ab"},
      {"F5 with intermediate-range bytes", kEsc + "[15~" + kEsc + "[ @", ""},
      {"SS3 arrows and keypad", kEsc + "OA" + kEsc + "OM" + "x", "x"},
      {"Escape then a byte starting nothing", kEsc + "x", kEsc + "x"},
      {"Escape then Enter", kEsc + "\r", kEsc + "\r"},
      {"Escape then a high byte", kEsc + "\xc8", kEsc + "\xc8"},
      {"two Escapes begin again", kEsc + kEsc + "[A" + "z", kEsc + "z"},
      {"Enter ends a CSI unfinished", kEsc + "[12\r", "\r"},
      {"Backspace ends a CSI unfinished", kEsc + "[\b", "\b"},
      {"DEL ends a CSI unfinished", kEsc + "[3\x7f", "\x7f"},
      {"a high byte ends a CSI unfinished", kEsc + "[\xe9", "\xe9"},
      {"Escape inside a CSI begins a new one", kEsc + "[1" + kEsc + "[Bq", "q"},
      {"Enter ends an SS3 unfinished", kEsc + "O\r", "\r"},
      {"a digit ends an SS3 unfinished", kEsc + "O5", "5"},
      {"Escape inside an SS3 begins a new one", kEsc + "O" + kEsc + "OQr", "r"},
      {"unfinished at the end", "ab" + kEsc + "[2", "ab"},
  };
  return cases;
}

TEST(EscapeSequenceReaderTest, TellsKeysFromSequences) {
  for (const Case& c : Cases()) EXPECT_EQ(KeysOf(c.bytes), c.keys) << c.name;
}

// A sequence cut anywhere between reads reads as it does whole: the same
// reader gets the stream in two pieces, at every cut.
TEST(EscapeSequenceReaderTest, ACutAnywhereReadsAsWhole) {
  for (const Case& c : Cases()) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      EscapeSequenceReader reader;
      std::string keys = KeysOf(reader, c.bytes.substr(0, cut), 1.0);
      keys += KeysOf(reader, c.bytes.substr(cut), 1.05);
      EXPECT_EQ(keys, c.keys) << c.name << " cut at " << cut;
    }
  }
}

TEST(EscapeSequenceReaderTest, AnEscapeAloneForItsWaitIsALoneEscape) {
  EscapeSequenceReader reader;
  reader.Take(0x1b, 10.0);
  ASSERT_TRUE(reader.EscapeDeadline());
  EXPECT_DOUBLE_EQ(*reader.EscapeDeadline(), 10.0 + kLoneEscapeSeconds);
  EXPECT_FALSE(reader.NextKey(10.09));
  EXPECT_EQ(reader.NextKey(10.1), '\x1b');
  EXPECT_FALSE(reader.EscapeDeadline());
  EXPECT_FALSE(reader.NextKey(10.2));
  // What comes after the wait is text of its own.
  EXPECT_EQ(KeysOf(reader, "[A", 10.3), "[A");
}

// A byte that comes after the wait ends the Escape first, even when the door
// did not ask for a key in between.
TEST(EscapeSequenceReaderTest, ALateByteFindsTheEscapeAlreadyAlone) {
  EscapeSequenceReader reader;
  reader.Take(0x1b, 5.0);
  reader.Take('[', 5.0 + kLoneEscapeSeconds);
  reader.Take('A', 5.0 + kLoneEscapeSeconds);
  EXPECT_EQ(KeysOf(reader, "", 6.0), "");
  std::string keys;
  while (const std::optional<char> key = reader.NextKey(6.0)) keys += *key;
  EXPECT_EQ(keys, kEsc + "[A");
}

// A flood of sequences, however long their parameters, gives no key and
// leaves the reader ready for the next key.
TEST(EscapeSequenceReaderTest, AFloodOfSequencesGivesNothingAndEndsClean) {
  std::string flood;
  for (int i = 0; i < 10000; ++i)
    flood += kEsc + "[" + std::string(i % 50, '9') + "~" + kEsc + "OP";
  EXPECT_EQ(KeysOf(flood + "k\r"), "k\r");
}

}  // namespace
}  // namespace harrow
