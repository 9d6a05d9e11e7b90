#include "services/serial/ring_queue.h"

#include <algorithm>
#include <cstring>

namespace harrow {

size_t RingQueue::PushWrapping(std::string_view text) {
  const size_t beforeEnd = Capacity() - writePosition_;
  std::memcpy(bytes_.data() + writePosition_, text.data(), beforeEnd);
  std::memcpy(bytes_.data(), text.data() + beforeEnd, text.size() - beforeEnd);
  writePosition_ = text.size() - beforeEnd;
  return count_.fetch_add(text.size(), std::memory_order_acq_rel);
}

std::span<uint8_t> RingQueue::WritableSpan() {
  const size_t free = Free();
  // Stops at the end of the storage, so it can be shorter than the free space; it is empty only
  // when the ring is full.
  return {bytes_.data() + writePosition_, std::min(free, Capacity() - writePosition_)};
}

void RingQueue::Produced(size_t bytes) {
  writePosition_ = Wrapped(writePosition_ + bytes);
  count_.fetch_add(bytes, std::memory_order_acq_rel);
}

std::string RingQueue::Take(size_t maximum) {
  const size_t wanted = std::min(maximum, Count());
  std::string text;
  text.reserve(wanted);
  while (text.size() < wanted) {
    const size_t chunk = std::min(wanted - text.size(), Capacity() - readPosition_);
    text.append(reinterpret_cast<const char*>(bytes_.data() + readPosition_), chunk);
    readPosition_ = Wrapped(readPosition_ + chunk);
  }
  count_.fetch_sub(wanted, std::memory_order_acq_rel);
  return text;
}

std::span<const uint8_t> RingQueue::ReadableSpan() const {
  const size_t held = Count();
  return {bytes_.data() + readPosition_, std::min(held, Capacity() - readPosition_)};
}

void RingQueue::Consumed(size_t bytes) {
  readPosition_ = Wrapped(readPosition_ + bytes);
  count_.fetch_sub(bytes, std::memory_order_acq_rel);
}

void RingQueue::DiscardAll() {
  // Bytes the producer adds after this look stay queued.
  const size_t held = Count();
  readPosition_ = Wrapped(readPosition_ + held);
  count_.fetch_sub(held, std::memory_order_acq_rel);
}

void RingQueue::Clear() {
  readPosition_ = 0;
  writePosition_ = 0;
  count_.store(0, std::memory_order_release);
}

}  // namespace harrow
