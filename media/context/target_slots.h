// The process-wide table of frame targets: 32 blocks of host memory, each
// with a width (the row pitch is 4 x width bytes) and a height. The table
// owns nothing; a context copies one entry when it is opened.
#pragma once

#include <cstdint>

struct MediaContext;

namespace ostrel::media {

inline constexpr int32_t kTargetSlotCount = 32;

struct TargetSlot {
  uint8_t* pixels = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

// Stores the entry and returns `pixels` when the slot is 0-31; otherwise
// changes nothing and returns null. Nothing else is validated.
void* setTargetSlot(int32_t slot, void* pixels, int32_t width, int32_t height);

// The entry of a slot 0-31; an empty entry for any other number.
TargetSlot targetSlot(int32_t slot);

// Moves the frame-access writes of an open context to `pixels`, a block of
// the size it captured; waits for a frame-access call running on it. -1 for
// a null context, else 0.
int32_t setContextTarget(MediaContext* ctx, void* pixels);

}  // namespace ostrel::media
