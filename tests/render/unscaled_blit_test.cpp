// One-to-one bitmap draws take the banded blend; its pixels must be exactly
// those of Cairo's general path for the same draw, which a clip over the
// whole target forces (a pixel-aligned clip of everything changes no pixel),
// also when the blend writes out a clear made just before it.
#include "render/draw/drawing_context.h"
#include "render/draw/unscaled_blit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace ostrel::test {
namespace {

using render::Bitmap;
using render::DrawingContext;
using render::Affine;
using render::Rect;

// Premultiplied pixels: `opaqueShare` of them opaque, some fully transparent,
// the rest of any alpha with colour at most alpha.
std::shared_ptr<Bitmap> noiseBitmap(int w, int h, double opaqueShare, unsigned seed) {
  std::shared_ptr<Bitmap> bitmap = Bitmap::create(w, h);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> share(0, 1);
  for (int i = 0; i < w * h; ++i) {
    uint8_t* p = bitmap->pixels() + size_t(i) * 4;
    const double pick = share(random);
    const int a = pick < opaqueShare ? 255 : pick < opaqueShare + 0.1 ? 0 : int(random() % 256);
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(a == 0 ? 0 : random() % (a + 1));
    p[3] = uint8_t(a);
  }
  cairo_surface_mark_dirty(bitmap->surface());
  return bitmap;
}

// A target whose pixels are noise too, so the blend with what lies below shows.
// With `clearFirst`, the target is cleared to a half-transparent colour
// first (the blend then also writes out the rest of the clear).
std::vector<uint8_t> draw(const Bitmap& image, int targetW, int targetH, const Rect& destination,
                          const Rect& source, const Affine& transform, float opacity, bool throughCairo,
                          bool clearFirst) {
  std::shared_ptr<Bitmap> target = noiseBitmap(targetW, targetH, 0.3, 7);
  DrawingContext context;
  context.setTarget(target);
  context.beginDraw();
  if (clearFirst) context.clear({0.2f, 0.5f, 0.7f, 0.6f});
  if (throughCairo) context.pushAxisAlignedClip({0, 0, float(targetW), float(targetH)}, render::AntialiasMode::Aliased);
  context.setTransform(transform);
  context.drawBitmap(image, &destination, opacity, render::InterpolationMode::Linear, &source);
  context.setTransform(Affine::identity());
  if (throughCairo) context.popAxisAlignedClip();
  EXPECT_EQ(context.endDraw(), render::DrawResult::Done);
  return {target->pixels(), target->pixels() + size_t(targetW) * targetH * 4};
}

size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return i;
  return a.size();
}

struct BlitCase {
  const char* name;
  int imageW, imageH;
  double opaqueShare;
  Rect destination, source;
  float dx, dy, opacity;
  int targetW = 640, targetH = 360;
};

TEST(UnscaledBlitTest, PixelsMatchCairosGeneralPath) {
  const BlitCase cases[] = {
      // A 1080p frame, large enough to be split into bands: rows opaque
      // throughout and rows with a few pixels that are not.
      {"nearly opaque 1080p frame", 1920, 1080, 0.9995, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, 0, 0, 1, 1920, 1080},
      {"full opaque frame", 640, 360, 1.0, {0, 0, 640, 360}, {0, 0, 640, 360}, 0, 0, 1},
      // Rows opaque throughout and rows with a few pixels that are not.
      {"nearly opaque frame", 640, 360, 0.999, {0, 0, 640, 360}, {0, 0, 640, 360}, 0, 0, 1},
      {"mixed alpha", 640, 360, 0.5, {0, 0, 640, 360}, {0, 0, 640, 360}, 0, 0, 1},
      {"mixed alpha at half opacity", 640, 360, 0.5, {0, 0, 640, 360}, {0, 0, 640, 360}, 0, 0, 0.5f},
      {"opaque at a faint opacity", 640, 360, 1.0, {0, 0, 640, 360}, {0, 0, 640, 360}, 0, 0, 0.003f},
      {"opacity 0.3", 301, 97, 0.7, {0, 0, 301, 97}, {0, 0, 301, 97}, 0, 0, 0.3f},
      {"an opacity that rounds to nothing", 64, 48, 0.5, {10, 10, 74, 58}, {0, 0, 64, 48}, 0, 0, 0.001f},
      // Widths that leave pixels after the groups of four; a crop.
      {"opaque odd width at an offset", 37, 23, 1.0, {11, 5, 48, 28}, {0, 0, 37, 23}, 0, 0, 1},
      {"odd width at an offset", 37, 23, 0.5, {11, 5, 48, 28}, {0, 0, 37, 23}, 0, 0, 1},
      {"crop keeps its place", 64, 48, 0.4, {13, 9, 43, 29}, {13, 9, 43, 29}, 0, 0, 1},
      // The translation of the transform, and parts off the target.
      {"translated by the transform", 50, 40, 0.5, {0, 0, 50, 40}, {0, 0, 50, 40}, 30, -7, 1},
      {"off the top left", 90, 70, 0.5, {-20, -33, 70, 37}, {0, 0, 90, 70}, 0, 0, 1},
      {"off the bottom right", 90, 70, 0.5, {600, 300, 690, 370}, {0, 0, 90, 70}, 0, 0, 0.8f},
  };
  for (const BlitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<Bitmap> image = noiseBitmap(c.imageW, c.imageH, c.opaqueShare, 3);
    Affine transform = Affine::identity();
    transform.dx = c.dx;
    transform.dy = c.dy;
    for (bool clearFirst : {false, true}) {
      SCOPED_TRACE(clearFirst ? "after a clear" : "over noise");
      const std::vector<uint8_t> fast =
          draw(*image, c.targetW, c.targetH, c.destination, c.source, transform, c.opacity, false, clearFirst);
      const std::vector<uint8_t> cairo =
          draw(*image, c.targetW, c.targetH, c.destination, c.source, transform, c.opacity, true, clearFirst);
      const size_t at = firstDifference(fast, cairo);
      EXPECT_EQ(at, fast.size()) << "first different byte at pixel (" << at / 4 % c.targetW << ", "
                                 << at / 4 / c.targetW << "), channel " << at % 4 << ": " << int(fast[at]) << " instead of "
                                 << int(cairo[at]);
    }
  }
}

TEST(UnscaledBlitTest, TakesOnlyOneToOneDraws) {
  std::shared_ptr<Bitmap> image = noiseBitmap(20, 10, 1.0, 1);
  std::shared_ptr<Bitmap> target = Bitmap::create(40, 40);
  const render::PixelBuffer to{target->pixels(), 40, 40, target->rowPitch()};
  const render::PixelBuffer from{image->pixels(), 20, 10, image->rowPitch()};
  const Rect whole{0, 0, 20, 10};
  Affine shifted = Affine::identity();
  shifted.dx = 3;
  Affine halfShifted = shifted;
  halfShifted.dx = 2.5f;
  struct Case {
    const char* name;
    Rect destination, source;
    Affine transform;
    bool taken;
  } cases[] = {
      {"whole pixels", {5, 5, 25, 15}, whole, shifted, true},
      {"half-pixel destination", {5.5f, 5, 25.5f, 15}, whole, Affine::identity(), false},
      {"half-pixel translation", {5, 5, 25, 15}, whole, halfShifted, false},
      {"scaled", {0, 0, 40, 20}, whole, Affine::identity(), false},
      {"turned", {0, 0, 20, 10}, whole, render::makeRotateMatrix(90, {10, 5}), false},
      // Cairo repeats the edge pixels beyond the bitmap.
      {"source beyond the bitmap", {0, 0, 20, 10}, {5, 0, 25, 10}, Affine::identity(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render::drawBitmapUnscaled(to, from, c.destination, c.source, c.transform, 1), c.taken);
  }
}

}  // namespace
}  // namespace ostrel::test
