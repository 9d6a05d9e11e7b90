#include "doorkit/time_limits.h"

#include "doorkit/door.h"
#include "doorkit/door_close.h"
#include "doorkit/output.h"
#include "support/pc_colours.h"

namespace harrow {

namespace {

constexpr float kTimeUpMark = 99;
constexpr int kWarningColour = pc::kLightRed;
constexpr int kWithBell = 1;
constexpr int kOneLineEnd = 1;

struct Warning {
  float minutes;
  const char* text;
};
constexpr Warning kWarnings[] = {
    {kFirstWarningMinutes, "You have 5 minutes remaining."},
    {3, "You have 3 minutes remaining."},
    {1, "You have 1 minute remaining."},
};

void GiveWarning(Door& door, const char* text, float mark) {
  door.state.TimeCheckGuard = "N";
  NewLines(door, 1);
  DoorPrint(door, text, kWithBell, kOneLineEnd, kWarningColour);
  door.state.WarnedAt = mark;
}

}  // namespace

// While the door is closing no warning is given and the time cannot end the
// call a second time: the sign-off is already on its way.
void TimeWarnings(Door& door, float minutes) {
  // Above the first warning's minute there is nothing to do: the usual case.
  if (door.state.Closing || minutes > kFirstWarningMinutes) return;
  for (const Warning& warning : kWarnings) {
    if (door.state.WarnedAt != warning.minutes && minutes == warning.minutes)
      GiveWarning(door, warning.text, warning.minutes);
  }
  if (door.state.WarnedAt != kTimeUpMark && minutes <= 0) {
    NewLines(door, 2);
    door.state.TimeCheckGuard = "N";
    door.state.WarnedAt = kTimeUpMark;
    DoorPrint(door, "Sorry, but your time is up!", kWithBell, kOneLineEnd, kWarningColour);
    DoorClose(door);
  }
}

}  // namespace harrow
