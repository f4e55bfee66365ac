#include "upload_slots.h"

#include <algorithm>

#include "render_engine.h"

namespace ostrel::render {
namespace {

UploadSlot* slotAt(int32_t slot) {
  return uint32_t(slot) < uint32_t(kSlotCount) ? &renderEngine().slots[slot] : nullptr;
}

void mapForWriting(UploadSlot& slot) {
  RenderEngine& e = renderEngine();
  MappedSubresource mapped;
  // Mapping needs no device: the texture outlives a released engine.
  GpuContext context;
  GpuContext& immediate = e.gpuContext ? *e.gpuContext : context;
  slot.mappedPixels =
      immediate.map(*slot.stagingTexture, MapMode::Write, &mapped) ? mapped.data : nullptr;
}

// The upload shared by PrepareSlot and SwapSlotMemory: unmaps the slot's
// staging memory, lets `bring` give its frame to the GPU texture, and maps
// the staging memory again. After ReleaseRenderEngine the slots live on
// without devices; none of this needs one.
template <typename Bring>
void* upload(int32_t slot, Bring bring) {
  UploadSlot* s = slotAt(slot);
  if (!s || !s->stagingTexture || !s->gpuTexture) return nullptr;
  RenderEngine& e = renderEngine();
  GpuContext context;
  GpuContext& immediate = e.gpuContext ? *e.gpuContext : context;
  immediate.unmap(*s->stagingTexture);
  bring(*s, e, immediate);
  mapForWriting(*s);
  return s->mappedPixels;
}

}  // namespace

int32_t initBuf(int32_t slotWidth, int32_t slotHeight, int32_t slotCount) {
  RenderEngine& e = renderEngine();
  for (UploadSlot& slot : e.slots) {
    slot.stagingTexture.reset();
    slot.gpuTexture.reset();
    slot.mappedPixels = nullptr;
  }
  const int32_t count = std::min(slotCount, int32_t(kSlotCount));
  for (int32_t i = 0; i < count; ++i) {
    UploadSlot& slot = e.slots[i];
    if (e.gpuDevice) {
      slot.stagingTexture = e.gpuDevice->createTexture(
          {slotWidth, slotHeight, TextureUsage::Staging, 0, kCpuAccessWrite, 0});
    }
    if (!slot.stagingTexture) return -1 - i;
    slot.gpuTexture = e.gpuDevice->createTexture(
        {slotWidth, slotHeight, TextureUsage::Default, kBindShaderResource | kBindRenderTarget, 0, 0});
    if (!slot.gpuTexture) return -100 - i;
    mapForWriting(slot);
  }
  return slotCount > 0 ? count : slotCount;
}

void* getVramPtr(int32_t slot) {
  UploadSlot* s = slotAt(slot);
  return s ? s->mappedPixels : nullptr;
}

void* swapSlotMemory(int32_t slot) {
  return upload(slot, [](UploadSlot& s, RenderEngine&, GpuContext& immediate) {
    if (s.gpuTexture->swapMemory(*s.stagingTexture)) {
      // The slot's bitmap wraps the texture's former memory; the next draw
      // makes it again over the new one (its key is kept: the host's key
      // names what the slot shows, not where it lies).
      s.bitmap.reset();
    } else {
      immediate.copyResource(*s.gpuTexture, *s.stagingTexture);
    }
  });
}

void* prepareSlot(int32_t slot) {
  return upload(slot, [](UploadSlot& s, RenderEngine& e, GpuContext& immediate) {
    immediate.copyResource(*s.gpuTexture, *s.stagingTexture);
    if (e.gpuDevice) waitForGpu(*e.gpuDevice, immediate);
  });
}

}  // namespace ostrel::render
