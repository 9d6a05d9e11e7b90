// The caller's line: bytes out (waiting for room in the transmit queue),
// the carrier test, and the hand-over of a lost line to the door's
// lineLost hook. Nothing is sent in a local call.
#pragma once

#include <cstddef>
#include <string_view>

namespace harrow {

struct Door;

// The one place where bytes for the caller go: tests the carrier, then
// queues the text, waiting for room so that nothing is lost on a full queue.
// A termination request during that wait ends the call through the door's
// endRequested hook; once the door is closing, the waits for room last
// about a second in all and what finds no room then is dropped.
void RemoteSend(Door& door, std::string_view text);
// Only inside a print, in a call that is not local: the place of count more
// bytes of what it gathered, which the caller fills at once. The same as
// RemoteSend of those bytes, with no copy on the way.
char* GatherPlace(size_t count);
// RemoteSend without the carrier test first; the waits for room still
// watch it.
void SendToPort(Door& door, std::string_view text);

// One print's bytes for the caller as one send. While a print lives, what
// RemoteSend and SendToPort are given is gathered, in order, also from the
// prints it makes itself (a time warning, a More prompt), without a carrier
// test each (the print tests it once itself); when the outermost print
// ends, Send hands all of it to the transmit queue in one call. Whatever
// may wait inside a print (the input, the close) sends what is gathered
// first, with SendGathered. A print left by an exception (the call ending,
// a failure) drops what it gathered since the last send.
class CallerPrint {
 public:
  explicit CallerPrint(Door& door);
  ~CallerPrint();
  CallerPrint(const CallerPrint&) = delete;
  CallerPrint& operator=(const CallerPrint&) = delete;

  void Send();

 private:
  Door& door_;
  bool sent_ = false;
};

// What the prints under way have gathered goes to the transmit queue now.
void SendGathered(Door& door);

// 1 while the caller is there (always in a local call or with
// IgnoreCarrier 1), else 0.
int CarrierPresent(Door& door);
// Runs the door's lineLost hook; ends the program should that return.
[[noreturn]] void LineLost(Door& door);

}  // namespace harrow
