/*
 * Exercises the wire format without sockets: frames are appended to a string, cut up, fed to a
 * FrameReader and applied to a second ScreenBuffer or decoded. Splitting the stream into frames
 * and judging a frame's content are separate steps, so some tests build a Frame directly to reach
 * the decoders with payloads no encoder would write. Refused input must leave the screen as it
 * was.
 */
#include "services/watch/watch_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/screen/screen_buffer.h"

namespace harrow {
namespace {

// Chosen to differ from a blank screen in ways that could get lost: text in the first and last
// cells, bytes above 0x7F, and a cursor both moved and hidden.
ScreenBuffer SampleScreen() {
  ScreenBuffer screen;
  screen.PutText(0, 0, "Lamplight Harbor", 0x1E);
  screen.PutText(23, 70, "\xC4\xC4\xFF", 0x8C);  // rule, blank 255, blinking
  screen.Put(24, 79, Cell{'Z', 0x70});
  screen.MoveCursor(12, 34);
  screen.SetCursorVisible(false);
  return screen;
}

std::string EncodeWholeScreen(const ScreenBuffer& screen) {
  std::string bytes;
  for (int row = 0; row < kScreenRows; ++row) AppendRow(bytes, screen, row);
  AppendCursor(bytes, screen);
  return bytes;
}

// Feeds the bytes in pieces of the given size and applies every frame.
ScreenBuffer Decode(const std::string& bytes, size_t piece) {
  FrameReader reader;
  ScreenBuffer screen;
  Frame frame;
  // The piece must not be zero or the loop would never advance. The last piece may be shorter, as
  // substr stops at the end.
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.Feed(std::string_view(bytes).substr(at, piece));
    // One piece can complete several frames, so the reader is drained after each feed. A bad
    // stream also ends this loop, and then shows up as a screen that differs.
    while (reader.Next(frame) == FrameReader::Result::kFrame) {
      EXPECT_TRUE(ApplyToScreen(frame, screen));
    }
  }
  return screen;
}

TEST(WatchProtocolTest, ScreenArrivesWholeHoweverTheStreamIsCut) {
  const ScreenBuffer sent = SampleScreen();
  const std::string bytes = EncodeWholeScreen(sent);
  // Single bytes split even the three-byte header. With 80 columns a row's payload is 1 + 80 * 2 =
  // 161 bytes and its frame 164, so pieces of 160 or 161 cut each successive frame at a different
  // place.
  for (size_t piece : {size_t{1}, size_t{2}, size_t{160}, size_t{161}, bytes.size()}) {
    SCOPED_TRACE(piece);
    const ScreenBuffer got = Decode(bytes, piece);
    EXPECT_EQ(got, sent);
    EXPECT_EQ(got.CursorRow(), 12);
    EXPECT_EQ(got.CursorColumn(), 34);
    EXPECT_FALSE(got.CursorVisible());
  }
}

TEST(WatchProtocolTest, HelloCarriesNodeAndCallerAndIsCutToItsLimit) {
  std::string bytes;
  // 300 does not fit in one byte, so both bytes of the node number are tested.
  AppendHello(bytes, Hello{300, "John Smith"});
  AppendHello(bytes, Hello{1, std::string(200, 'x')});
  FrameReader reader;
  reader.Feed(bytes);
  Frame frame;
  ASSERT_EQ(reader.Next(frame), FrameReader::Result::kFrame);
  const std::optional<Hello> first = DecodeHello(frame);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->node, 300);
  EXPECT_EQ(first->callerName, "John Smith");
  ASSERT_EQ(reader.Next(frame), FrameReader::Result::kFrame);
  EXPECT_EQ(DecodeHello(frame)->callerName.size(), kMaxCallerNameBytes);
  EXPECT_EQ(reader.Next(frame), FrameReader::Result::kNeedMore);
}

TEST(WatchProtocolTest, KeysAreOneCharacterOrAnExtendedPair) {
  struct Case {
    std::string payload;
    bool valid;
  };
  // A lone byte is a key, and two bytes are one only if the first is zero, so "ab" is refused.
  const std::vector<Case> cases = {
      {"a", true},   {std::string("\0\x44", 2), true},      {"\x1b", true}, {"", false},
      {"ab", false}, {std::string("\0\x44\x44", 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.size());
    const std::optional<std::string> key = DecodeKey(Frame{FrameType::kKey, c.payload});
    EXPECT_EQ(key.has_value(), c.valid);
    if (key) {
      EXPECT_EQ(*key, c.payload);
    }
  }
  EXPECT_FALSE(DecodeKey(Frame{FrameType::kRow, "a"}));
}

TEST(WatchProtocolTest, MalformedFramesLeaveTheScreenAlone) {
  // One byte for the row number, then two for each cell.
  const std::string wholeRow(1 + kScreenColumns * 2, 'x');
  std::string rowPastBottom = wholeRow;
  // Rows count from zero, so this is the first number below the screen.
  rowPastBottom[0] = static_cast<char>(kScreenRows);
  const std::vector<Frame> frames = {
      {FrameType::kRow, rowPastBottom},
      {FrameType::kRow, wholeRow.substr(0, wholeRow.size() - 1)},
      {FrameType::kCursor, std::string("\x19\x00\x01", 3)},
      {FrameType::kCursor, std::string("\x00\x50\x01", 3)},
      {FrameType::kCursor, std::string("\x00\x00", 2)},
      {FrameType::kKey, "a"},
      {FrameType::kHello, std::string("\x01\x01\x00", 3)},
  };
  for (const Frame& frame : frames) {
    ScreenBuffer screen;
    EXPECT_FALSE(ApplyToScreen(frame, screen));
    EXPECT_EQ(screen, ScreenBuffer());
    EXPECT_EQ(screen.CursorRow(), 0);
    EXPECT_EQ(screen.CursorColumn(), 0);
  }
}

TEST(WatchProtocolTest, HelloOfAnotherVersionIsNoHello) {
  EXPECT_FALSE(DecodeHello(Frame{FrameType::kHello, std::string("\x02\x01\x00", 3)}));
  // One byte shorter than the three-byte hello, so the node number is incomplete. The line after
  // it has all three bytes but under the type of a key.
  EXPECT_FALSE(DecodeHello(Frame{FrameType::kHello, std::string("\x01\x01", 2)}));
  EXPECT_FALSE(DecodeHello(Frame{FrameType::kKey, std::string("\x01\x01\x00", 3)}));
}

TEST(WatchProtocolTest, LengthBeyondAnyFrameIsBadAndNothingFollowsIt) {
  FrameReader reader;
  std::string bytes = "K";
  // Low byte first, then high. No payload follows, so the reader has to refuse on the length
  // alone; waiting for the rest would give kNeedMore instead.
  bytes.push_back(static_cast<char>((kMaxFramePayload + 1) & 0xFF));
  bytes.push_back(static_cast<char>((kMaxFramePayload + 1) >> 8));
  reader.Feed(bytes);
  Frame frame;
  EXPECT_EQ(reader.Next(frame), FrameReader::Result::kBad);
}

}  // namespace
}  // namespace harrow
