// Notice of the wall clock being set. A wait that shows the time of day
// sleeps until the next minute change it worked out; when the clock is set
// meanwhile (by the administrator, or a time daemon stepping it), that
// minute change comes at another moment, and the wait must look again.
// Linux tells this through a real-time timer that is cancelled by any set.
#pragma once

#include "support/unique_fd.h"

namespace harrow {

class ClockSetNotice {
 public:
  // Readable once the clock has been set since the last Rearm; -1 when the
  // notice could not be made (the wait then only has its time-out).
  int Descriptor();
  // Empties the notice and watches for the next set.
  void Rearm();

 private:
  void Arm();

  UniqueFd timer_;
  bool tried_ = false;
};

}  // namespace harrow
