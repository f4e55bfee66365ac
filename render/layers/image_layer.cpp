/*
 * Draws one image on the engine's open frame, taken by sourceMode from a solid colour, the
 * engine's image cache or an upload slot. drawImageFrame gets the bitmap, then drawPlaced fits its
 * crop into the box and turns and scales it. Bitmaps are kept between calls under the host's
 * imageKey, so a repeated key can skip making one. A placed draw sets the transform back to
 * identity, which the solid path counts on because it sets none.
 */
#include "image_layer.h"

#include <cstring>
#include <memory>

#include "engine/render_engine.h"

namespace ostrel::render {
namespace {

// Any other sourceMode means the upload slot, and any pixelFormat but 3 is read as 32-bit.
constexpr int32_t kSourceSolid = -1;
constexpr int32_t kSourceCached = 0;
constexpr int32_t kPixelsBgr24 = 3;

// The colour sits in the low 24 bits of source, red lowest: 0xFF8040 gives red 64/255, green
// 128/255 and blue 1. Alpha is the opacity alone; rotation, scale and crop are not applied.
void drawSolid(DrawingContext& context, const ImageLayerParams& p) {
  const uint32_t packed = uint32_t(uintptr_t(p.source));
  const Rgba color{float(packed & 0xFF) / 255.0f, float((packed >> 8) & 0xFF) / 255.0f,
                     float((packed >> 16) & 0xFF) / 255.0f, p.opacity};
  const SolidColorBrush brush = context.createSolidColorBrush(color);
  context.fillRectangle({p.centerX - p.width * 0.5f, p.centerY - p.height * 0.5f,
                         p.centerX + p.width * 0.5f, p.centerY + p.height * 0.5f},
                        brush);
}

std::shared_ptr<Bitmap> slotBitmap(RenderEngine& e, DrawingContext& context,
                                   const ImageLayerParams& p) {
  UploadSlot& slot = e.slots[p.slot];
  if (!slot.drawSurface) return nullptr;
  // The key alone is not enough: SwapSlotMemory drops the bitmap but keeps the key, and a failed
  // creation leaves the key beside a null bitmap. Both cases must make it again.
  if (slot.bitmapKey == p.imageKey && slot.bitmap) return slot.bitmap;
  slot.bitmap = context.createBitmapOverSurface(slot.drawSurface);
  slot.bitmapKey = p.imageKey;
  return slot.bitmap;
}

// Copies host pixels into a new bitmap: 32-bit rows as they are, 24-bit rows
// widened with alpha 255 through the engine's conversion buffer.
std::shared_ptr<Bitmap> bitmapFromHostPixels(RenderEngine& e, DrawingContext& context,
                                             const ImageLayerParams& p) {
  std::shared_ptr<Bitmap> bitmap = context.createBitmap(p.sourceWidth, p.sourceHeight);
  if (!bitmap) return nullptr;
  // Rows are read without padding, so a 24-bit row 5 pixels wide takes exactly 15 bytes.
  const auto* source = reinterpret_cast<const uint8_t*>(p.source);
  const size_t pixelCount = size_t(p.sourceWidth) * size_t(p.sourceHeight);
  if (p.pixelFormat == kPixelsBgr24) {
    // createBitmap bounds both sides, so this cannot overflow; the check
    // keeps the widening safe on its own.
    if (pixelCount * 4 >= (size_t(1) << 31)) return nullptr;
    e.conversionBuffer.resize(pixelCount * 4);
    uint8_t* to = e.conversionBuffer.data();
    for (size_t i = 0; i < pixelCount; ++i, to += 4, source += 3) {
      to[0] = source[0];
      to[1] = source[1];
      to[2] = source[2];
      to[3] = 255;
    }
    bitmap->copyFromMemory(e.conversionBuffer.data(), size_t(p.sourceWidth) * 4);
  } else {
    bitmap->copyFromMemory(source, size_t(p.sourceWidth) * 4);
  }
  return bitmap;
}

std::shared_ptr<Bitmap> cachedBitmap(RenderEngine& e, DrawingContext& context,
                                     const ImageLayerParams& p) {
  std::shared_ptr<Bitmap> bitmap = e.imageCache.find(p.imageKey);
  // Host pixels are read only on a miss; while the cache holds the key, changed pixels under it do
  // not show. A null source draws only what is already kept.
  if (!bitmap && p.source) {
    bitmap = bitmapFromHostPixels(e, context, p);
    if (bitmap) e.imageCache.store(p.imageKey, bitmap);
  }
  if (p.slot == 0) e.slots[0].bitmapKey = kSlotKeyUnset;
  return bitmap;
}

void drawPlaced(DrawingContext& context, const Bitmap& bitmap, const ImageLayerParams& p) {
  const Rect source{p.cropX, p.cropY, p.cropX + p.cropWidth, p.cropY + p.cropHeight};
  // The crop keeps its place in the box instead of filling it. A 200 wide source in a 400 wide box
  // centred at 300 gives sx = 2, so a crop from 50, 100 wide, lands on 200 to 400.
  const float sx = p.width / float(p.sourceWidth);
  const float sy = p.height / float(p.sourceHeight);
  Rect destination;
  destination.left = p.centerX - p.width * 0.5f + p.cropX * sx;
  destination.top = p.centerY - p.height * 0.5f + p.cropY * sy;
  destination.right = destination.left + p.cropWidth * sx;
  destination.bottom = destination.top + p.cropHeight * sy;

  const Affine r = makeRotateMatrix(p.rotation, {p.centerX, p.centerY});
  const float s = p.scale;
  // Rotation first, then scale about the same centre, which stays fixed. With centre 100, scale 2
  // and no rotation, dx is -100, so x = 110 goes to 120.
  const Affine m{r.m11 * s,
                     r.m12 * s,
                     r.m21 * s,
                     r.m22 * s,
                     r.dx * s + (p.centerX - p.centerX * s),
                     r.dy * s + (p.centerY - p.centerY * s)};
  context.setTransform(m);
  context.drawBitmap(bitmap, &destination, p.opacity, InterpolationMode::Linear, &source);
  context.setTransform(Affine::identity());
}

}  // namespace

void drawImageFrame(const ImageLayerParams& p) {
  RenderEngine& e = renderEngine();
  // The unsigned cast refuses negative slots as well, and the range holds for every mode, even a
  // solid colour.
  if (!e.frameOpen || !e.drawingContext || uint32_t(p.slot) >= uint32_t(kSlotCount)) return;
  DrawingContext& context = *e.drawingContext;
  if (p.sourceMode == kSourceSolid) {
    drawSolid(context, p);
    return;
  }
  std::shared_ptr<Bitmap> bitmap = p.sourceMode == kSourceCached ? cachedBitmap(e, context, p)
                                                                   : slotBitmap(e, context, p);
  // The placement divides by the source size.
  if (!bitmap || p.sourceWidth <= 0 || p.sourceHeight <= 0) return;
  drawPlaced(context, *bitmap, p);
}

}  // namespace ostrel::render
