// The upload slots' operations behind InitBuf, GetVramPtr, PrepareSlot and
// SwapSlotMemory.
#pragma once

#include <cstdint>

namespace ostrel::render {

int32_t initBuf(int32_t slotWidth, int32_t slotHeight, int32_t slotCount);
void* getVramPtr(int32_t slot);
void* prepareSlot(int32_t slot);
void* swapSlotMemory(int32_t slot);

}  // namespace ostrel::render
