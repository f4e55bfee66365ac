#include "upload_slots.h"

#include <algorithm>

#include "render_engine.h"

namespace ostrel::render {
namespace {

UploadSlot* slotAt(int32_t slot) {
  return uint32_t(slot) < uint32_t(kSlotCount) ? &renderEngine().slots[slot] : nullptr;
}

// Locking needs no engine: the slot's surfaces outlive a released engine.
void lockForWriting(UploadSlot& slot) { slot.mappedPixels = slot.writeSurface->lockForHost(HostAccess::Write); }

// The upload shared by PrepareSlot and SwapSlotMemory: unlocks the slot's
// write surface, lets `bring` give its frame to the draw surface, and locks
// the write surface again. After ReleaseRenderEngine the slots live on; none
// of this needs the engine started.
template <typename Bring>
void* upload(int32_t slot, Bring bring) {
  UploadSlot* s = slotAt(slot);
  if (!s || !s->writeSurface || !s->drawSurface) return nullptr;
  s->writeSurface->unlock();
  bring(*s);
  lockForWriting(*s);
  return s->mappedPixels;
}

}  // namespace

int32_t initBuf(int32_t slotWidth, int32_t slotHeight, int32_t slotCount) {
  RenderEngine& e = renderEngine();
  for (UploadSlot& slot : e.slots) {
    slot.writeSurface.reset();
    slot.drawSurface.reset();
    slot.mappedPixels = nullptr;
  }
  const int32_t count = std::min(slotCount, int32_t(kSlotCount));
  for (int32_t i = 0; i < count; ++i) {
    UploadSlot& slot = e.slots[i];
    if (e.started) slot.writeSurface = Surface::create({slotWidth, slotHeight, HostAccess::Write, Sharing::Private});
    if (!slot.writeSurface) return -1 - i;
    slot.drawSurface = Surface::create({slotWidth, slotHeight, HostAccess::None, Sharing::Private});
    if (!slot.drawSurface) return -100 - i;
    lockForWriting(slot);
  }
  return slotCount > 0 ? count : slotCount;
}

void* getVramPtr(int32_t slot) {
  UploadSlot* s = slotAt(slot);
  return s ? s->mappedPixels : nullptr;
}

void* swapSlotMemory(int32_t slot) {
  return upload(slot, [](UploadSlot& s) {
    if (s.drawSurface->swapMemory(*s.writeSurface)) {
      // The slot's bitmap wraps the draw surface's former memory; the next draw
      // makes it again over the new one (its key is kept: the host's key
      // names what the slot shows, not where it lies).
      s.bitmap.reset();
    } else {
      copySurface(*s.drawSurface, *s.writeSurface);
    }
  });
}

void* prepareSlot(int32_t slot) {
  return upload(slot, [](UploadSlot& s) { copySurface(*s.drawSurface, *s.writeSurface); });
}

}  // namespace ostrel::render
