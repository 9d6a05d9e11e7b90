#include "doorkit/time_limits.h"

#include <stdexcept>

namespace harrow {

void StartCallClock(Door& door) { throw std::logic_error("unbuilt: StartCallClock"); }
float MinutesLeft(Door& door) { throw std::logic_error("unbuilt: MinutesLeft"); }
void TimeWarnings(Door& door, float minutes) { throw std::logic_error("unbuilt: TimeWarnings"); }
void CreditChatTime(Door& door, double startSecond) { throw std::logic_error("unbuilt: CreditChatTime"); }
void AddMinutes(Door& door, float& minutes) { throw std::logic_error("unbuilt: AddMinutes"); }

}  // namespace harrow
