// An open file descriptor with one owner, closed when the owner goes: no
// path out of a function (an early return, a thrown fault) leaves it open.
#pragma once

namespace harrow {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int descriptor) : descriptor_(descriptor) {}
  ~UniqueFd() { Close(); }
  UniqueFd(UniqueFd&& other) noexcept : descriptor_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  // The descriptor, or -1 when none is held.
  int Get() const { return descriptor_; }
  bool IsOpen() const { return descriptor_ >= 0; }
  // Hands the descriptor over without closing it.
  int Release();
  // Closes the descriptor now, for a caller that reports a failed close: 0,
  // or the errno of the failure. An interrupted close has closed it all
  // the same. Nothing held gives 0.
  int Close();

 private:
  int descriptor_ = -1;
};

}  // namespace harrow
