#include "services/serial/ring_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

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

}  // namespace
}  // namespace harrow
