#include "services/serial/line_rescue.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "services/signals.h"

namespace harrow {

namespace {

constexpr int kEmergencySlots = 8;
constexpr int kSlotFree = -1;
constexpr int kSlotFilling = -2;
struct EmergencySlot {
  std::atomic<int> descriptor{kSlotFree};
  SavedLine line;
};
EmergencySlot emergencySlots[kEmergencySlots];

void EmergencyRestore() {
  for (EmergencySlot& slot : emergencySlots) {
    const int descriptor = slot.descriptor.load();
    if (descriptor >= 0) RestoreLine(descriptor, slot.line);
  }
}

// Never destroyed: the registry must outlive every static destructor.
std::mutex& OwnersMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::vector<LiveLineOwner>& Owners() {
  static auto* owners = new std::vector<LiveLineOwner>;
  return *owners;
}

void ShutdownEveryOwner() {
  std::lock_guard<std::mutex> lock(OwnersMutex());
  for (const LiveLineOwner& owner : Owners()) owner.shutdown(owner.owner);
}

std::once_flag installOnce;

void Install() {
  std::atexit(ShutdownEveryOwner);
  AddEmergencyRestore(EmergencyRestore);
}

}  // namespace

void InstallLineRescue() { std::call_once(installOnce, Install); }

int ClaimEmergencySlot(int descriptor, const SavedLine& line) {
  for (int i = 0; i < kEmergencySlots; ++i) {
    int expected = kSlotFree;
    if (emergencySlots[i].descriptor.compare_exchange_strong(expected, kSlotFilling)) {
      emergencySlots[i].line = line;
      emergencySlots[i].descriptor.store(descriptor);
      return i;
    }
  }
  return -1;
}

void ReleaseEmergencySlot(int& slot) {
  if (slot >= 0) emergencySlots[slot].descriptor.store(kSlotFree);
  slot = -1;
}

void AddLiveLineOwner(const LiveLineOwner& owner) {
  std::lock_guard<std::mutex> lock(OwnersMutex());
  Owners().push_back(owner);
}

void RemoveLiveLineOwner(void* owner) {
  std::lock_guard<std::mutex> lock(OwnersMutex());
  auto& owners = Owners();
  owners.erase(std::remove_if(owners.begin(), owners.end(),
                              [owner](const LiveLineOwner& live) { return live.owner == owner; }),
               owners.end());
}

}  // namespace harrow
