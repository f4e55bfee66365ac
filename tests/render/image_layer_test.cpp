// DrawImageFrame through the exports, checked on the read-back canvas.
#include <ostrel/render.h>

#include <cstring>
#include <limits>
#include <vector>

#include "render_canvas.h"

namespace ostrel::test {
namespace {

// Members run blue, green, red, alpha, so red is {0, 0, 255, 255}. Colours are compared with alpha
// already multiplied in: half-transparent red reads back as {0, 0, 128, 128}.
constexpr Bgra kClear{0, 0, 0, 0};
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kGreen{0, 255, 0, 255};
constexpr Bgra kBlue{255, 0, 0, 255};
constexpr Bgra kWhite{255, 255, 255, 255};

// Host pixels: width x height, 4 bytes each, filled by a colour function.
template <typename ColourAt>
std::vector<uint8_t> image(int width, int height, ColourAt colourAt) {
  // The cast comes first so that the product is computed in size_t rather than int. A width or
  // height of 0 gives an empty vector, and the loops below do not run.
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Bgra c = colourAt(x, y);
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      p[0] = uint8_t(c.b);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.r);
      p[3] = uint8_t(c.a);
    }
  }
  return pixels;
}

// Writes an 8 x 8 frame of one colour to `to` (an upload slot's memory).
void writeSolidFrame(void* to, Bgra c) {
  // Copies 8 * 8 * 4 = 256 bytes with no padding between rows, so `to` must point to at least that
  // much, as in a slot made by InitBuf(8, 8, ...).
  const auto pixels = image(8, 8, [c](int, int) { return c; });
  std::memcpy(to, pixels.data(), pixels.size());
}

// One DrawImageFrame call as a value: a test copies it, changes a field and calls it. `source`
// carries either a pixel address or a packed colour, depending on `mode`. The address is not
// owned, so the pixel vector must outlive the call.
struct Draw {
  int32_t slot = 0;
  intptr_t source = 0;
  int32_t key = 0;
  int32_t mode = OSTREL_SOURCE_CACHED;
  int32_t sourceWidth = 1, sourceHeight = 1;
  float width = 1, height = 1, centerX = 0, centerY = 0;
  float rotation = 0, scale = 1, opacity = 1;
  int32_t pixelFormat = 0;
  float cropX = 0, cropY = 0, cropWidth = -1, cropHeight = -1;  // -1: whole source

  // A negative crop size is replaced here, at call time, so it follows later changes of
  // sourceWidth and sourceHeight. A crop of 0 is passed on as 0. NaN does not compare below 0 and
  // is passed on too, while -infinity becomes the source size.
  void operator()() const {
    DrawImageFrame(slot, source, key, mode, sourceWidth, sourceHeight, width, height, centerX,
                   centerY, rotation, scale, opacity, pixelFormat, cropX, cropY,
                   cropWidth < 0 ? float(sourceWidth) : cropWidth,
                   cropHeight < 0 ? float(sourceHeight) : cropHeight);
  }
};

class ImageLayerTest : public RenderCanvasTest {
 protected:
  // A draw of `pixels` (w x h) filling the whole canvas.
  Draw cached(const std::vector<uint8_t>& pixels, int w, int h, int32_t key) {
    // The mode stays at its default, OSTREL_SOURCE_CACHED. The box is 64 x 48 about (32, 24), so
    // its edges coincide with those of the canvas.
    Draw d;
    d.source = intptr_t(pixels.data());
    d.key = key;
    d.sourceWidth = w;
    d.sourceHeight = h;
    d.width = kWidth;
    d.height = kHeight;
    d.centerX = kWidth / 2.0f;
    d.centerY = kHeight / 2.0f;
    return d;
  }
  // A draw of the 8 x 8 frame in `slot` filling the whole canvas.
  Draw fromSlot(int32_t slot, int32_t key) {
    Draw d;
    d.slot = slot;
    // Mode 1 takes the pixels from the slot's upload, which is why `source` stays 0 here.
    d.mode = 1;
    d.key = key;
    d.sourceWidth = 8;
    d.sourceHeight = 8;
    d.width = kWidth;
    d.height = kHeight;
    d.centerX = kWidth / 2.0f;
    d.centerY = kHeight / 2.0f;
    return d;
  }
  // Each call is a whole frame begun with a transparent clear, so results of earlier calls do not
  // show through. The frame has to be ended before the canvas is read.
  CanvasPixels drawn(const Draw& d) {
    BeginFrame(0, 0, 0, 0);
    d();
    EXPECT_EQ(EndFrame(), 0);
    return read();
  }
};

TEST_F(ImageLayerTest, SolidColourIsAnAxisAlignedHalfTransparentBox) {
  Draw d;
  d.mode = OSTREL_SOURCE_SOLID;
  // The low byte is red, then green, then blue: 0x0000FF is pure red. At opacity 0.5 both red and
  // alpha become 255 * 0.5, about 128.
  d.source = 0xAB0000FF;  // bits above 23 play no part
  d.opacity = 0.5f;
  d.width = 20;
  d.height = 10;
  d.centerX = 32;
  d.centerY = 24;
  // Rotation, scale and the empty crop set below must have no effect on a solid box. It stays 20 x
  // 10 about (32, 24), that is x 22..42 and y 19..29. Were the scale of 3 applied, the clear
  // probes at (32, 31) and (43, 24) would be painted.
  d.rotation = 45;
  d.scale = 3;
  d.cropWidth = 0;
  CanvasPixels canvas = drawn(d);
  EXPECT_PIXEL_NEAR(canvas, 32, 24, (Bgra{0, 0, 128, 128}), 1);
  EXPECT_PIXEL_NEAR(canvas, 23, 20, (Bgra{0, 0, 128, 128}), 1);
  EXPECT_PIXEL_NEAR(canvas, 40, 28, (Bgra{0, 0, 128, 128}), 1);
  EXPECT_PIXEL_NEAR(canvas, 32, 31, kClear, 0);
  EXPECT_PIXEL_NEAR(canvas, 43, 24, kClear, 0);
  EXPECT_PIXEL_NEAR(canvas, 21, 24, kClear, 0);
}

TEST_F(ImageLayerTest, NothingIsDrawnWithoutFrameOrWithSlotOutOfRange) {
  ASSERT_EQ(InitBuf(2, 2, 1), 1);
  // 2 x 2 pixels of 4 bytes are 16 bytes of opaque white. Slot 0 must hold something visible, or
  // the slot draw outside a frame would pass without proving anything. PrepareSlot comes after the
  // write because it uploads what lies in the memory at that moment.
  std::memset(GetVramPtr(0), 0xFF, 16);
  PrepareSlot(0);
  const auto white = image(2, 2, [](int, int) { return kWhite; });
  Draw solid = cached(white, 2, 2, 1);
  solid.mode = OSTREL_SOURCE_SOLID;
  solid.source = 0xFFFFFF;
  Draw fromCache = cached(white, 2, 2, 2);
  Draw fromSlot = cached(white, 2, 2, 3);
  fromSlot.mode = 1;
  for (const Draw& base : {solid, fromCache, fromSlot}) {
    // The slot number is checked for solid and cached draws too, although their pixels do not come
    // from a slot. The rest of the draw stays valid, so a clear canvas can be put down to the
    // slot.
    for (int32_t slot : {-1, 32}) {
      Draw d = base;
      d.slot = slot;
      CanvasPixels canvas = drawn(d);
      EXPECT_PIXEL_NEAR(canvas, 32, 24, kClear, 0) << "mode " << d.mode << " slot " << slot;
    }
    // After EndFrame.
    BeginFrame(0, 0, 0, 0);
    // The empty frame leaves a transparent canvas. The draw that follows uses the valid slot 0, so
    // the closed frame is what must stop it.
    EndFrame();
    base();
    CanvasPixels canvas = read();
    EXPECT_PIXEL_NEAR(canvas, 32, 24, kClear, 0) << "mode " << base.mode << " outside a frame";
  }
}

TEST_F(ImageLayerTest, CachedImageIsReadOnceByKey) {
  // Stretched over 64 x 48, a source pixel covers 16 x 12 and the colours meet at x = 32 and y =
  // 24. The probes lie near the corners, away from those borders, so smoothing between colours
  // does not reach them.
  const auto quads = image(4, 4, [](int x, int y) {
    return y < 2 ? (x < 2 ? kRed : kGreen) : (x < 2 ? kBlue : kWhite);
  });
  CanvasPixels first = drawn(cached(quads, 4, 4, 7));
  EXPECT_PIXEL_NEAR(first, 4, 4, kRed, 1);
  EXPECT_PIXEL_NEAR(first, 60, 4, kGreen, 1);
  EXPECT_PIXEL_NEAR(first, 4, 44, kBlue, 1);
  EXPECT_PIXEL_NEAR(first, 60, 44, kWhite, 1);
  // Same key: drawn from the cache with no pixels, or other pixels, given.
  Draw again = cached(quads, 4, 4, 7);
  // With no pixels to fall back on, green can come only from the cached copy.
  again.source = 0;
  CanvasPixels second = drawn(again);
  EXPECT_PIXEL_NEAR(second, 60, 4, kGreen, 1);
  const auto blue = image(4, 4, [](int, int) { return kBlue; });
  // The key alone decides: other pixels under key 7 still show the old red. A host that changes an
  // image must use a new key or call ClearCache.
  CanvasPixels third = drawn(cached(blue, 4, 4, 7));
  EXPECT_PIXEL_NEAR(third, 4, 4, kRed, 1);
  // After ClearCache the key reads the host's pixels again.
  ClearCache();
  ClearCache();  // on an empty cache: no effect
  CanvasPixels fourth = drawn(cached(blue, 4, 4, 7));
  EXPECT_PIXEL_NEAR(fourth, 4, 4, kBlue, 1);
}

TEST_F(ImageLayerTest, UncachedKeyWithoutPixelsDrawsAndCachesNothing) {
  Draw none;
  // `source` is left at 0. If the failed draw stored an empty entry under key 9, the later draw
  // with the same key would find that entry and not read the green pixels.
  none.key = 9;
  none.sourceWidth = 4;
  none.sourceHeight = 4;
  none.width = kWidth;
  none.height = kHeight;
  none.centerX = 32;
  none.centerY = 24;
  CanvasPixels canvas = drawn(none);
  EXPECT_PIXEL_NEAR(canvas, 32, 24, kClear, 0);
  const auto green = image(4, 4, [](int, int) { return kGreen; });
  CanvasPixels later = drawn(cached(green, 4, 4, 9));
  EXPECT_PIXEL_NEAR(later, 32, 24, kGreen, 1);
}

TEST_F(ImageLayerTest, TwentyFourBitPixelsAreWidenedOpaque) {
  // Two pixels of 3 bytes, blue first, in a single row. Alpha is absent from the data and must
  // come out as 255.
  const uint8_t bgr[] = {10, 20, 30, 40, 50, 60};
  Draw d;
  d.source = intptr_t(bgr);
  d.key = 3;
  d.sourceWidth = 2;
  d.sourceHeight = 1;
  d.pixelFormat = OSTREL_PIXELS_BGR24;
  // A 2 x 1 box about (1, 0.5) covers x 0..2 and y 0..1, one canvas pixel per source pixel. That
  // exact alignment is what allows a tolerance of 0.
  d.width = 2;
  d.height = 1;
  d.centerX = 1;
  d.centerY = 0.5f;
  CanvasPixels canvas = drawn(d);
  EXPECT_PIXEL_NEAR(canvas, 0, 0, (Bgra{10, 20, 30, 255}), 0);
  EXPECT_PIXEL_NEAR(canvas, 1, 0, (Bgra{40, 50, 60, 255}), 0);
  EXPECT_PIXEL_NEAR(canvas, 2, 0, kClear, 0);
}

TEST_F(ImageLayerTest, OversizedAndEmptyImagesDrawNothing) {
  // Were the 20000 x 1 pixels read, the 3-byte buffer would be overrun.
  const uint8_t bgr[3] = {1, 2, 3};
  // The first two cases exceed the size limit, one along the width and one along the height, and
  // the other two have an empty side. The two pixel formats are mixed in so that both ways of
  // reading pixels meet a refused size.
  struct Case {
    int32_t w, h, format;
  } cases[] = {{20000, 1, OSTREL_PIXELS_BGR24}, {1, 20000, 0}, {0, 4, 0}, {4, 0, OSTREL_PIXELS_BGR24}};
  for (const Case& c : cases) {
    Draw d;
    d.source = intptr_t(bgr);
    d.key = 11;
    d.sourceWidth = c.w;
    d.sourceHeight = c.h;
    d.pixelFormat = c.format;
    d.width = kWidth;
    d.height = kHeight;
    d.centerX = 32;
    d.centerY = 24;
    // An explicit 1 x 1 crop keeps the crop itself valid. The default would pass on the source
    // size, which is 0 on one side in the last two cases, and then the crop could be the reason
    // that nothing is drawn.
    d.cropWidth = 1;
    d.cropHeight = 1;
    CanvasPixels canvas = drawn(d);
    EXPECT_PIXEL_NEAR(canvas, 0, 0, kClear, 0) << c.w << " x " << c.h;
  }
}

TEST_F(ImageLayerTest, CropKeepsItsPlaceInTheBox) {
  const auto halves = image(8, 8, [](int x, int) { return x < 4 ? kRed : kBlue; });
  // Whole source: fills the box exactly.
  Draw whole = cached(halves, 8, 8, 1);
  // The box covers x 16..48 and y 8..40, with 4 canvas pixels per source pixel. (16, 8) and (47,
  // 39) are its first and last pixels; x = 15, x = 48 and y = 7 lie just outside.
  whole.width = 32;
  whole.height = 32;
  whole.centerX = 32;
  whole.centerY = 24;
  CanvasPixels full = drawn(whole);
  EXPECT_PIXEL_NEAR(full, 16, 8, kRed, 1);
  EXPECT_PIXEL_NEAR(full, 47, 39, kBlue, 1);
  EXPECT_PIXEL_NEAR(full, 15, 24, kClear, 0);
  EXPECT_PIXEL_NEAR(full, 48, 24, kClear, 0);
  EXPECT_PIXEL_NEAR(full, 32, 7, kClear, 0);
  // Left half: the left half of the box, the right half untouched.
  Draw left = whole;
  // The box still stands for the whole 8-pixel source, so 4 source pixels fill 4 * 4 = 16 canvas
  // pixels, x 16..32. If the crop were stretched over the box instead, the probes at 33 and 46
  // would be red.
  left.cropWidth = 4;
  CanvasPixels half = drawn(left);
  EXPECT_PIXEL_NEAR(half, 16, 24, kRed, 1);
  EXPECT_PIXEL_NEAR(half, 28, 24, kRed, 1);
  EXPECT_PIXEL_NEAR(half, 33, 24, kClear, 0);
  EXPECT_PIXEL_NEAR(half, 46, 24, kClear, 0);
}

TEST_F(ImageLayerTest, RotationTurnsClockwiseAboutTheCentre) {
  // Top half red, bottom half blue; a quarter turn clockwise puts red on the
  // right and blue on the left.
  const auto topRed = image(8, 8, [](int, int y) { return y < 4 ? kRed : kBlue; });
  // The box covers x 22..42 and y 14..34, and being square it covers the same area after a quarter
  // turn. The point 6 above the centre, in the red half, moves to 6 right of it, at (38, 24). A
  // turn the other way would swap the two colours.
  Draw d = cached(topRed, 8, 8, 1);
  d.width = 20;
  d.height = 20;
  d.centerX = 32;
  d.centerY = 24;
  d.rotation = 90;
  CanvasPixels canvas = drawn(d);
  EXPECT_PIXEL_NEAR(canvas, 38, 24, kRed, 2);
  EXPECT_PIXEL_NEAR(canvas, 25, 24, kBlue, 2);
  EXPECT_PIXEL_NEAR(canvas, 32, 12, kClear, 0);
  EXPECT_PIXEL_NEAR(canvas, 43, 24, kClear, 0);
}

TEST_F(ImageLayerTest, ScaleGrowsAboutTheCentre) {
  const auto green = image(4, 4, [](int, int) { return kGreen; });
  Draw d = cached(green, 4, 4, 1);
  d.width = 10;
  d.height = 10;
  d.centerX = 30;
  d.centerY = 24;
  // Unscaled, the box would span x 25..35 and y 19..29, so the corner probes below are green only
  // if the scale is applied in both directions. Pixels 40 and 34 are the first ones beyond the
  // right and bottom edges.
  d.scale = 2;
  CanvasPixels canvas = drawn(d);
  // 20 x 20 about (30, 24): x 20..40, y 14..34.
  EXPECT_PIXEL_NEAR(canvas, 20, 14, kGreen, 1);
  EXPECT_PIXEL_NEAR(canvas, 39, 33, kGreen, 1);
  EXPECT_PIXEL_NEAR(canvas, 19, 24, kClear, 0);
  EXPECT_PIXEL_NEAR(canvas, 40, 24, kClear, 0);
  EXPECT_PIXEL_NEAR(canvas, 30, 34, kClear, 0);
}

TEST_F(ImageLayerTest, OpacityScalesTheImage) {
  const auto white = image(2, 2, [](int, int) { return kWhite; });
  Draw d = cached(white, 2, 2, 1);
  // 255 * 0.25 is 63.75, so about 64 in all four channels: the colour is scaled along with alpha.
  d.opacity = 0.25f;
  CanvasPixels canvas = drawn(d);
  EXPECT_PIXEL_NEAR(canvas, 32, 24, (Bgra{64, 64, 64, 64}), 1);
}

TEST_F(ImageLayerTest, SlotDrawShowsTheNewestUploadUnderTheSameKey) {
  ASSERT_EQ(InitBuf(8, 8, 2), 2);
  // Writing the slot's memory and then calling PrepareSlot is the copying upload. A failed ASSERT
  // inside the lambda leaves the lambda, not the test.
  auto fill = [](int slot, Bgra c) {
    writeSolidFrame(GetVramPtr(slot), c);
    ASSERT_NE(PrepareSlot(slot), nullptr);
  };
  Draw d = fromSlot(1, 42);
  fill(1, kRed);
  EXPECT_PIXEL_NEAR(drawn(d), 32, 24, kRed, 1);
  // The key stays 42 although the content changes. For a slot draw the key does not freeze the
  // pixels as it does for a cached image; a new upload shows without a new key.
  fill(1, kGreen);
  EXPECT_PIXEL_NEAR(drawn(d), 32, 24, kGreen, 1);
  // After ClearCache the slot's bitmap is made again, even for key -1.
  ClearCache();
  fill(1, kBlue);
  d.key = -1;
  EXPECT_PIXEL_NEAR(drawn(d), 32, 24, kBlue, 1);
  // A slot without surfaces, and a source size of 0, draw nothing.
  Draw empty = d;
  // InitBuf made slots 0 and 1 here, so slot 5 has nothing to draw from.
  empty.slot = 5;
  EXPECT_PIXEL_NEAR(drawn(empty), 32, 24, kClear, 0);
  Draw zero = d;
  zero.sourceWidth = 0;
  EXPECT_PIXEL_NEAR(drawn(zero), 32, 24, kClear, 0);
}

TEST_F(ImageLayerTest, SwappedSlotMemoryShowsTheHandedFrameAndFreesTheNewPointer) {
  ASSERT_EQ(InitBuf(8, 8, 2), 2);
  const Draw d = fromSlot(1, 42);
  void* first = GetVramPtr(1);
  writeSolidFrame(first, kRed);
  // Hands the frame just written over for drawing and returns other memory for the next one.
  // GetVramPtr follows the swap, so a host must go on writing at the new pointer and not at the
  // one it held before.
  void* second = SwapSlotMemory(1);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(GetVramPtr(1), second);
  EXPECT_PIXEL_NEAR(drawn(d), 32, 24, kRed, 1);
  // Writing the next frame at the new pointer leaves the drawn one alone
  // until it is handed over, under the same key.
  writeSolidFrame(second, kGreen);
  // Green is already written at `second` but not handed over, so the draw still shows red.
  EXPECT_PIXEL_NEAR(drawn(d), 32, 24, kRed, 1);
  void* third = SwapSlotMemory(1);
  ASSERT_NE(third, nullptr);
  // The new pointer must differ from the one just handed over. It is not compared with `first`, so
  // memory from an earlier swap may come round again.
  EXPECT_NE(third, second);
  EXPECT_PIXEL_NEAR(drawn(d), 32, 24, kGreen, 1);
  // A copying upload after swaps takes what lies at the current pointer.
  writeSolidFrame(third, kBlue);
  // Unlike a swap, PrepareSlot leaves the slot's pointer where it was.
  EXPECT_EQ(PrepareSlot(1), third);
  EXPECT_PIXEL_NEAR(drawn(d), 32, 24, kBlue, 1);
  // The other slot is untouched by it all.
  EXPECT_NE(GetVramPtr(0), nullptr);
  EXPECT_NE(GetVramPtr(0), third);
}

TEST_F(ImageLayerTest, NonFiniteAndHugeValuesLeaveTheFrameUsable) {
  const auto white = image(4, 4, [](int, int) { return kWhite; });
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One frame holds all 32 bad draws: four values, two modes, four variants. What they paint is
  // not checked; the frame must still end with 0 and a normal draw after them must come out right.
  BeginFrame(0, 0, 0, 0);
  for (float bad : {nan, inf, -inf, 1e30f}) {
    for (int mode : {OSTREL_SOURCE_SOLID, OSTREL_SOURCE_CACHED}) {
      Draw d = cached(white, 4, 4, 1);
      d.mode = mode;
      d.source = mode == OSTREL_SOURCE_SOLID ? 0xFFFFFF : d.source;
      // Each variant starts from the valid draw and puts the bad value in one field, so one bad
      // value cannot hide the effect of another.
      Draw centre = d, turn = d, crop = d, opacity = d;
      centre.centerX = bad;
      turn.rotation = bad;
      crop.cropWidth = bad;
      crop.rotation = 30;
      opacity.opacity = bad;
      for (const Draw& draw : {centre, turn, crop, opacity}) draw();
    }
  }
  // Drawing goes on normally in the same frame.
  const auto red = image(4, 4, [](int, int) { return kRed; });
  // Key 2, because the draws above may have cached the white image under key 1, and that image
  // would then be drawn in place of the red one.
  Draw d = cached(red, 4, 4, 2);
  d.width = 10;
  d.height = 10;
  d.centerX = 20;
  d.centerY = 20;
  d.rotation = 45;
  d();
  ASSERT_EQ(EndFrame(), 0);
  CanvasPixels canvas = read();
  EXPECT_PIXEL_NEAR(canvas, 20, 20, kRed, 1);
}

TEST_F(ImageLayerTest, LayersComposeSourceOverInCallOrder) {
  const auto red = image(2, 2, [](int, int) { return kRed; });
  BeginFrame(0, 0, 0, 1);
  // The opaque red covers the whole canvas, so the frame's clear colour does not show in the
  // result.
  cached(red, 2, 2, 1)();
  Draw half;
  half.mode = OSTREL_SOURCE_SOLID;
  half.source = 0xFF0000;  // blue
  half.opacity = 0.5f;
  // The blue box covers x 0..32 over the full height. At (8, 24) half of blue over red gives 128
  // of each, and alpha stays 0.5 + 1 * 0.5 = 1, or 255. In the opposite order the red would hide
  // the blue. (56, 24) lies outside the box and stays red.
  half.width = 32;
  half.height = 48;
  half.centerX = 16;
  half.centerY = 24;
  half();
  ASSERT_EQ(EndFrame(), 0);
  CanvasPixels canvas = read();
  EXPECT_PIXEL_NEAR(canvas, 8, 24, (Bgra{128, 0, 128, 255}), 1);
  EXPECT_PIXEL_NEAR(canvas, 56, 24, kRed, 1);
}

}  // namespace
}  // namespace ostrel::test
