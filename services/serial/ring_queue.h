// A fixed ring of bytes shared by one producer and one consumer. The door's
// thread is one side (it queues what is sent and takes what arrived); the
// other side is whoever holds the channel's pass lock: the service thread,
// or the door's thread itself while it reads the line during a key wait,
// writes what is queued out itself or finds the line hung up during a
// direct write. The count is the only field
// both sides change, always with one atomic read-modify-write; each position
// has a single writer at a time, so the ring itself takes no lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace harrow {

class RingQueue {
 public:
  // The ring's whole size is taken once, here; it never grows.
  explicit RingQueue(size_t capacity) : bytes_(capacity) {}

  size_t Capacity() const { return bytes_.size(); }
  size_t Count() const { return count_.load(std::memory_order_acquire); }
  size_t Free() const { return Capacity() - Count(); }

  // Producer side. Appends the whole text or nothing; previousCount is the
  // count before the append (0 tells the caller the consumer may be idle).
  // Inline, as the door queues every print with it: a text that fits before
  // the ring's end is one copy.
  bool PushAll(std::string_view text, size_t& previousCount) {
    previousCount = Count();
    if (text.size() > Capacity() - previousCount) return false;
    if (text.size() >= Capacity() - writePosition_) {
      previousCount = PushWrapping(text);
      return true;
    }
    std::memcpy(bytes_.data() + writePosition_, text.data(), text.size());
    writePosition_ += text.size();
    previousCount = count_.fetch_add(text.size(), std::memory_order_acq_rel);
    return true;
  }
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
  // PushAll of a text that has room and reaches the ring's end: two
  // copies. Returns the count before them.
  size_t PushWrapping(std::string_view text);

  // A position moved forward by at most the capacity, back into the ring.
  size_t Wrapped(size_t position) const {
    return position >= Capacity() ? position - Capacity() : position;
  }

  std::vector<uint8_t> bytes_;
  std::atomic<size_t> count_{0};
  size_t readPosition_ = 0;   // moved only by the consumer
  size_t writePosition_ = 0;  // moved only by the producer
};

}  // namespace harrow
