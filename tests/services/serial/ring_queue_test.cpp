#include "services/serial/ring_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

#include "services/serial/serial_driver.h"

namespace harrow {
namespace {

std::string Numbered(size_t length, int start) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>((start + i) % 251);
  return text;
}

TEST(RingQueue, WholeTextOrNothing) {
  auto ring = std::make_unique<RingQueue>(kQueueSize);
  size_t previous = 99;
  EXPECT_FALSE(ring->PushAll(Numbered(kQueueSize + 1, 0), previous));
  EXPECT_EQ(ring->Count(), 0u);
  EXPECT_TRUE(ring->PushAll(Numbered(kQueueSize, 0), previous));
  EXPECT_EQ(previous, 0u);
  EXPECT_FALSE(ring->PushAll("x", previous));
  EXPECT_EQ(ring->Count(), static_cast<size_t>(kQueueSize));
}

// Bytes keep their order across the end of the array, whichever side
// (texts or spans) moves them.
TEST(RingQueue, KeepsOrderAcrossTheWrap) {
  auto ring = std::make_unique<RingQueue>(kQueueSize);
  size_t previous = 0;
  ASSERT_TRUE(ring->PushAll(Numbered(8000, 0), previous));
  EXPECT_EQ(ring->Take(8000), Numbered(8000, 0));

  ASSERT_TRUE(ring->PushAll(Numbered(1000, 7), previous));
  EXPECT_EQ(previous, 0u);
  const auto first = ring->ReadableSpan();
  EXPECT_EQ(first.size(), static_cast<size_t>(kQueueSize - 8000))
      << "a span stops at the end of the array";
  ring->Consumed(first.size());
  EXPECT_EQ(ring->Take(5000), Numbered(1000, 7).substr(first.size()));

  auto space = ring->WritableSpan();
  ASSERT_EQ(space.size(), static_cast<size_t>(kQueueSize - (1000 - first.size())));
  const std::string more = Numbered(300, 3);
  std::memcpy(space.data(), more.data(), more.size());
  ring->Produced(more.size());
  EXPECT_EQ(ring->Take(1000), more);
}

// The door and the service thread at once, each through both of its paths
// (texts and spans), in pieces of changing size so that the wrap falls
// everywhere: every byte arrives once and in order. Run under
// ThreadSanitizer this also checks that the count orders the bytes.
TEST(RingQueue, TwoThreadsLoseAndReorderNothing) {
  constexpr size_t kTotal = 4 * 1024 * 1024;
  constexpr size_t kLargestPiece = 3000;
  auto ring = std::make_unique<RingQueue>(kQueueSize);
  // Bytes of a linear congruential generator, which repeat no run, so that
  // a piece out of place shows.
  constexpr uint32_t kMultiplier = 1664525;
  constexpr uint32_t kIncrement = 1013904223;
  constexpr int kTopByteShift = 24;
  std::string stream(kTotal, '\0');
  uint32_t state = 1;
  for (char& byte : stream) {
    state = state * kMultiplier + kIncrement;
    byte = static_cast<char>(state >> kTopByteShift);
  }

  std::thread producer([&] {
    size_t position = 0;
    size_t piece = 1;
    while (position < kTotal) {
      const size_t length = std::min(piece, kTotal - position);
      size_t previous = 0;
      if (piece % 2 == 0) {
        if (ring->PushAll(std::string_view(stream).substr(position, length), previous))
          position += length;
      } else {
        const std::span<uint8_t> space = ring->WritableSpan();
        const size_t copied = std::min(space.size(), length);
        std::memcpy(space.data(), stream.data() + position, copied);
        ring->Produced(copied);
        position += copied;
      }
      piece = piece % kLargestPiece + 1;
      std::this_thread::yield();
    }
  });

  std::string received;
  received.reserve(kTotal);
  size_t piece = 1;
  while (received.size() < kTotal) {
    if (piece % 2 == 0) {
      received += ring->Take(piece);
    } else {
      const std::span<const uint8_t> held = ring->ReadableSpan();
      const size_t used = std::min(held.size(), piece);
      received.append(reinterpret_cast<const char*>(held.data()), used);
      ring->Consumed(used);
    }
    piece = piece % (kLargestPiece - 1) + 1;
  }
  producer.join();
  EXPECT_EQ(ring->Count(), 0u);
  EXPECT_TRUE(received == stream)
      << "first difference at "
      << std::mismatch(received.begin(), received.end(), stream.begin()).first - received.begin();
}

}  // namespace
}  // namespace harrow
