// The drawing context on its own: transforms with Direct2D's conventions,
// bitmaps, layers and clips, drawn into a bitmap and read straight from it.
#include "render/draw/drawing_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "render_canvas.h"

namespace ostrel::test {
namespace {

using render::Bitmap;
using render::DrawingContext;
using render::Affine;
using render::Rect;

constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kBlack{0, 0, 0, 255};

struct Target {
  explicit Target(int w, int h) : bitmap(Bitmap::create(w, h, render::BitmapOptions::Target)) {
    context.setTarget(bitmap);
  }
  Bgra at(int x, int y) const {
    const uint8_t* p = bitmap->pixels() + (size_t(y) * bitmap->width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  std::shared_ptr<Bitmap> bitmap;
  DrawingContext context;
};

TEST(DrawingContextTest, RotateMatrixTurnsClockwiseOnScreen) {
  // Right of the centre goes below it.
  const auto m = render::makeRotateMatrix(90, {10, 10});
  const render::Point p = m.transformPoint({15, 10});
  EXPECT_NEAR(p.x, 10, 1e-4);
  EXPECT_NEAR(p.y, 15, 1e-4);
  // x moves with y under a skew along x.
  const auto skew = render::makeSkewMatrix(45, 0, {0, 0});
  const render::Point q = skew.transformPoint({0, 10});
  EXPECT_NEAR(q.x, 10, 1e-4);
  EXPECT_NEAR(q.y, 10, 1e-4);
}

TEST(DrawingContextTest, FillRectangleFollowsTheTransform) {
  Target t(40, 40);
  t.context.beginDraw();
  t.context.clear({0, 0, 0, 1});
  // A 20 x 4 bar about (20, 20), turned 90 degrees: it stands upright.
  t.context.setTransform(render::makeRotateMatrix(90, {20, 20}));
  t.context.fillRectangle({10, 18, 30, 22}, t.context.createSolidColorBrush({1, 0, 0, 1}));
  t.context.setTransform(Affine::identity());
  ASSERT_EQ(t.context.endDraw(), render::DrawResult::Done);
  EXPECT_PRED3(nearPixel, t.at(20, 12), kRed, 1);
  EXPECT_PRED3(nearPixel, t.at(20, 28), kRed, 1);
  EXPECT_PRED3(nearPixel, t.at(12, 20), kBlack, 1);
  EXPECT_PRED3(nearPixel, t.at(28, 20), kBlack, 1);
}

TEST(DrawingContextTest, DrawBitmapScalesTheSourceRectangleWithOpacity) {
  // 2 x 1 source: blue, green.
  auto source = Bitmap::create(2, 1);
  const uint8_t pixels[] = {255, 0, 0, 255, 0, 255, 0, 255};
  ASSERT_TRUE(source->copyFromMemory(pixels, 8));
  Target t(40, 20);
  t.context.beginDraw();
  t.context.clear({0, 0, 0, 0});
  const Rect whole{0, 0, 40, 20};
  t.context.drawBitmap(*source, &whole, 1, render::InterpolationMode::Linear, nullptr);
  ASSERT_EQ(t.context.endDraw(), render::DrawResult::Done);
  // Clamped at the bitmap's edges: no fading into transparent at the border.
  EXPECT_PRED3(nearPixel, t.at(0, 0), (Bgra{255, 0, 0, 255}), 1);
  EXPECT_PRED3(nearPixel, t.at(39, 19), (Bgra{0, 255, 0, 255}), 1);
  EXPECT_PRED3(nearPixel, t.at(20, 10), (Bgra{128, 128, 0, 255}), 12);

  // The right half of a blue, blue, green, green source alone, at half
  // opacity.
  auto wide = Bitmap::create(4, 1);
  const uint8_t widePixels[] = {255, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
  ASSERT_TRUE(wide->copyFromMemory(widePixels, 16));
  t.context.beginDraw();
  t.context.clear({0, 0, 0, 0});
  const Rect right{2, 0, 4, 1};
  t.context.drawBitmap(*wide, &whole, 0.5f, render::InterpolationMode::Linear, &right);
  ASSERT_EQ(t.context.endDraw(), render::DrawResult::Done);
  EXPECT_PRED3(nearPixel, t.at(10, 0), (Bgra{0, 128, 0, 128}), 1);
  EXPECT_PRED3(nearPixel, t.at(39, 10), (Bgra{0, 128, 0, 128}), 1);
}

TEST(DrawingContextTest, LayerOpacityAppliesToTheWholeContent) {
  Target t(20, 20);
  t.context.beginDraw();
  t.context.clear({0, 0, 0, 0});
  render::LayerParameters layer;
  layer.opacity = 0.5f;
  t.context.pushLayer(layer);
  const auto red = t.context.createSolidColorBrush({1, 0, 0, 1});
  // Two overlapping opaque fills: inside a layer the overlap is not darker.
  t.context.fillRectangle({0, 0, 15, 20}, red);
  t.context.fillRectangle({5, 0, 20, 20}, red);
  t.context.popLayer();
  ASSERT_EQ(t.context.endDraw(), render::DrawResult::Done);
  EXPECT_PRED3(nearPixel, t.at(2, 10), (Bgra{0, 0, 128, 128}), 1);
  EXPECT_PRED3(nearPixel, t.at(10, 10), (Bgra{0, 0, 128, 128}), 1);
}

TEST(DrawingContextTest, AxisAlignedClipIsTheTransformedBoundingBox) {
  Target t(40, 40);
  t.context.beginDraw();
  t.context.clear({0, 0, 0, 1});
  t.context.setTransform(render::makeRotateMatrix(45, {20, 20}));
  // A 10 x 10 square turned 45 degrees spans about 14 pixels each way.
  t.context.pushAxisAlignedClip({15, 15, 25, 25}, render::AntialiasMode::Aliased);
  t.context.setTransform(Affine::identity());
  t.context.fillRectangle({0, 0, 40, 40}, t.context.createSolidColorBrush({1, 0, 0, 1}));
  t.context.popAxisAlignedClip();
  ASSERT_EQ(t.context.endDraw(), render::DrawResult::Done);
  EXPECT_PRED3(nearPixel, t.at(14, 14), kRed, 1);  // inside the box, outside the square
  EXPECT_PRED3(nearPixel, t.at(25, 25), kRed, 1);
  EXPECT_PRED3(nearPixel, t.at(11, 20), kBlack, 1);
  EXPECT_PRED3(nearPixel, t.at(20, 29), kBlack, 1);
}

TEST(DrawingContextTest, EndDrawReportsUnbalancedPushes) {
  Target t(8, 8);
  EXPECT_EQ(t.context.endDraw(), render::DrawResult::NotDrawing);
  t.context.beginDraw();
  t.context.pushAxisAlignedClip({0, 0, 4, 4}, render::AntialiasMode::Aliased);
  EXPECT_EQ(t.context.endDraw(), render::DrawResult::PushesLeftOpen);
  // The next drawing is whole again.
  t.context.beginDraw();
  t.context.clear({1, 0, 0, 1});
  EXPECT_EQ(t.context.endDraw(), render::DrawResult::Done);
  EXPECT_PRED3(nearPixel, t.at(7, 7), kRed, 0);
}

TEST(DrawingContextTest, SingularTransformDrawsNothing) {
  Target t(8, 8);
  t.context.beginDraw();
  t.context.clear({0, 0, 0, 1});
  t.context.setTransform(Affine::scale(0, 0, {4, 4}));
  EXPECT_EQ(t.context.cairo(), nullptr);
  t.context.fillRectangle({0, 0, 8, 8}, t.context.createSolidColorBrush({1, 0, 0, 1}));
  t.context.setTransform(Affine::identity());
  EXPECT_NE(t.context.cairo(), nullptr);
  EXPECT_EQ(t.context.endDraw(), render::DrawResult::Done);
  EXPECT_PRED3(nearPixel, t.at(4, 4), kBlack, 0);
}

}  // namespace
}  // namespace ostrel::test

namespace ostrel::test {
namespace {

// Rotated and skewed draws go through the context's own affine sampler; with
// a clip pushed they go through Cairo. Both must give the same picture: the
// same colours inside, the same edges within antialiasing's leeway.
TEST(DrawingContextTest, AffineSamplerMatchesCairo) {
  constexpr int kW = 96, kH = 80;
  auto source = Bitmap::create(37, 23);
  std::vector<uint8_t> pixels(37 * 23 * 4);
  for (int i = 0; i < 37 * 23; ++i) {
    const uint8_t a = uint8_t(i % 5 == 0 ? 128 : 255);  // some translucent pixels
    pixels[i * 4 + 0] = uint8_t((i * 7) % (a + 1));
    pixels[i * 4 + 1] = uint8_t((i * 13) % (a + 1));
    pixels[i * 4 + 2] = uint8_t((i * 29) % (a + 1));
    pixels[i * 4 + 3] = a;
  }
  ASSERT_TRUE(source->copyFromMemory(pixels.data(), 37 * 4));
  const render::Affine transforms[] = {
      render::makeRotateMatrix(10, {48, 40}),
      render::makeRotateMatrix(-33, {40, 44}) * Affine::scale(1.3f, 1.3f, {48, 40}),
      render::makeRotateMatrix(90, {48, 40}),
      render::makeSkewMatrix(20, -10, {48, 40}),
  };
  for (const auto& m : transforms) {
    for (float opacity : {1.0f, 0.6f}) {
      Target sampler(kW, kH), cairo(kW, kH);
      for (Target* t : {&sampler, &cairo}) {
        t->context.beginDraw();
        t->context.clear({0.2f, 0.4f, 0.6f, 1});
        if (t == &cairo) t->context.pushAxisAlignedClip({0, 0, kW, kH}, render::AntialiasMode::Aliased);
        t->context.setTransform(m);
        const Rect dest{20.3f, 18.6f, 76.1f, 61.4f};
        const Rect src{1.5f, 0.5f, 35, 22.25f};
        t->context.drawBitmap(*source, &dest, opacity, render::InterpolationMode::Linear, &src);
        t->context.setTransform(Affine::identity());
        if (t == &cairo) t->context.popAxisAlignedClip();
        ASSERT_EQ(t->context.endDraw(), render::DrawResult::Done);
      }
      int worst = 0;
      long total = 0;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const Bgra a = sampler.at(x, y), b = cairo.at(x, y);
          const int d = std::max({std::abs(a.b - b.b), std::abs(a.g - b.g), std::abs(a.r - b.r),
                                  std::abs(a.a - b.a)});
          worst = std::max(worst, d);
          total += d;
        }
      }
      // Interior pixels agree within rounding; only edge pixels may differ
      // more, by their coverage estimate.
      EXPECT_LE(double(total) / (kW * kH), 1.0);
      EXPECT_LE(worst, 16);
    }
  }
}

}  // namespace
}  // namespace ostrel::test
