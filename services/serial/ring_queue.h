// A fixed ring of kQueueSize bytes shared by one producer and one consumer
// (the door on one side, the service thread on the other). The count is the
// only field both sides change, always with one atomic read-modify-write;
// each position has a single writer, so no lock is taken.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "services/serial/serial_driver.h"

namespace harrow {

class RingQueue {
 public:
  static constexpr size_t kCapacity = kQueueSize;

  size_t Count() const { return count_.load(std::memory_order_acquire); }
  size_t Free() const { return kCapacity - Count(); }

  // Producer side. Appends the whole text or nothing; previousCount is the
  // count before the append (0 tells the caller the consumer may be idle).
  bool PushAll(std::string_view text, size_t& previousCount);
  // The contiguous free bytes at the write position, to be filled and then
  // committed with Produced.
  std::span<uint8_t> WritableSpan();
  void Produced(size_t bytes);

  // Consumer side. Takes up to maximum bytes, oldest first.
  std::string Take(size_t maximum);
  // The contiguous held bytes at the read position, to be used and then
  // released with Consumed.
  std::span<const uint8_t> ReadableSpan() const;
  void Consumed(size_t bytes);
  void DiscardAll();

  // Only while neither side is running.
  void Clear();

 private:
  std::array<uint8_t, kCapacity> bytes_{};
  std::atomic<size_t> count_{0};
  size_t readPosition_ = 0;   // moved only by the consumer
  size_t writePosition_ = 0;  // moved only by the producer
};

}  // namespace harrow
