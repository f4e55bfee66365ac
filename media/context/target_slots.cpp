#include "context/target_slots.h"

#include "context/media_context.h"

#include <array>
#include <mutex>

namespace ostrel::media {
namespace {

// The host never registers a slot while an open reads it; the mutex only
// keeps a careless host's overlap from being a data race.
std::mutex tableMutex;
std::array<TargetSlot, kTargetSlotCount> table{};  // guarded by tableMutex

bool inRange(int32_t slot) { return static_cast<uint32_t>(slot) < kTargetSlotCount; }

}  // namespace

void* setTargetSlot(int32_t slot, void* pixels, int32_t width, int32_t height) {
  if (!inRange(slot)) return nullptr;
  std::lock_guard<std::mutex> lock(tableMutex);
  table[slot] = TargetSlot{static_cast<uint8_t*>(pixels), width, height};
  return pixels;
}

TargetSlot targetSlot(int32_t slot) {
  if (!inRange(slot)) return {};
  std::lock_guard<std::mutex> lock(tableMutex);
  return table[slot];
}

int32_t setContextTarget(MediaContext* ctx, void* pixels) {
  if (!ctx) return -1;
  std::lock_guard<std::mutex> access(ctx->accessMutex);
  ctx->targetPixels = static_cast<uint8_t*>(pixels);
  return 0;
}

}  // namespace ostrel::media
