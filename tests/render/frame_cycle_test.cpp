// The frame cycle through the exports: clearing, closing, readback and the
// interop surface.
#include <ostrel/render.h>

#include <sys/mman.h>

#include <cstring>

#include "render_canvas.h"

namespace ostrel::test {
namespace {

// Drives the exported frame calls and checks the canvas they leave behind. A picture takes
// BeginFrame, optional draws, then EndFrame, and is then read back through read(), GetFramePixels
// or the interop surface, with bytes in B, G, R, A order. The return value of EndFrame tells
// whether a frame was open: 0 when it closed one, 1 when there was none. The last test stands
// outside the fixture because it must run with no canvas and starts and releases the engine
// itself.
class FrameCycleTest : public RenderCanvasTest {};

TEST_F(FrameCycleTest, BeginFrameClearsToTheColour) {
  struct Case {
    float r, g, b, a;
    Bgra want;
  } cases[] = {
      {0, 0, 0, 0, {0, 0, 0, 0}},
      {1, 0, 0, 1, {0, 0, 255, 255}},
      {0, 0.5f, 1, 1, {255, 128, 0, 255}},
      // Straight colour in, premultiplied pixels out.
      {1, 1, 1, 0.5f, {128, 128, 128, 128}},
  };
  for (const Case& c : cases) {
    BeginFrame(c.r, c.g, c.b, c.a);
    ASSERT_EQ(EndFrame(), 0);
    CanvasPixels canvas = read();
    ASSERT_EQ(canvas.result(), 0);
    for (int y : {0, kHeight / 2, kHeight - 1}) {
      // Corners and centre are sampled. One level of slack allows for halves: 0.5 x 255 is 127.5,
      // which may become 127 or 128.
      for (int x : {0, kWidth / 2, kWidth - 1}) EXPECT_PIXEL_NEAR(canvas, x, y, c.want, 1);
    }
  }
}

TEST_F(FrameCycleTest, TransparentClearLeavesEveryByteZero) {
  // An opaque white frame comes first, so the zeros must come from the second clear and not from
  // memory that began as zero.
  BeginFrame(1, 1, 1, 1);
  EndFrame();
  BeginFrame(0, 0, 0, 0);
  ASSERT_EQ(EndFrame(), 0);
  CanvasPixels canvas = read();
  ASSERT_EQ(canvas.result(), 0);
  for (uint8_t byte : canvas.bytes()) ASSERT_EQ(byte, 0);
}

// Only the rectangle (cut to the canvas) is cleared; every other pixel
// keeps the frame before, and an empty rectangle clears nothing.
TEST_F(FrameCycleTest, ClearingARectangleKeepsTheRestOfTheFrameBefore) {
  // Cutting must not shift the far edges: x = -8 with width 16 ends at 8, and y = -4 with height
  // 10 ends at 6, so 8 x 6 pixels are cleared.
  const struct {
    int x, y, width, height;
    int left, top, right, bottom;  // what is cleared, [left, right) x [top, bottom)
  } cases[] = {
      {10, 5, 20, 12, 10, 5, 30, 17},
      {-8, -4, 16, 10, 0, 0, 8, 6},
      {kWidth - 5, kHeight - 3, 100, 100, kWidth - 5, kHeight - 3, kWidth, kHeight},
      {7, 7, 0, 9, 0, 0, 0, 0},
  };
  const Bgra red{0, 0, 255, 255}, clear{0, 0, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    // Each case lays down its own full red frame, so an area cleared by the case before cannot
    // hide a mistake.
    BeginFrame(1, 0, 0, 1);
    ASSERT_EQ(EndFrame(), 0);
    BeginFrameClearingRect(0, 0, 0, 0, c.x, c.y, c.width, c.height);
    ASSERT_EQ(EndFrame(), 0);
    CanvasPixels canvas = read();
    ASSERT_EQ(canvas.result(), 0);
    // Mismatches are counted, so a failure reports one number instead of a message for each pixel.
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const bool cleared = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        wrong += !nearPixel(canvas.at(x, y), cleared ? clear : red, 0);
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(FrameCycleTest, EndFrameWithoutOpenFrameReturnsOne) {
  EXPECT_EQ(EndFrame(), 1);
  BeginFrame(0, 0, 0, 1);
  EXPECT_EQ(EndFrame(), 0);
  EXPECT_EQ(EndFrame(), 1);
}

TEST_F(FrameCycleTest, SecondBeginFrameStartsAfresh) {
  BeginFrame(0, 0, 0, 1);
  // The box spans 0 to 20 both ways, so pixel (10, 10) would turn green if this layer survived the
  // second BeginFrame.
  DrawImageFrame(0, 0x00FF00, 0, OSTREL_SOURCE_SOLID, 1, 1, 20, 20, 10, 10, 0, 1, 1, 0, 0, 0, 1,
                 1);
  BeginFrame(0, 0, 1, 1);
  EXPECT_EQ(EndFrame(), 0);
  CanvasPixels canvas = read();
  EXPECT_PIXEL_NEAR(canvas, 10, 10, (Bgra{255, 0, 0, 255}), 1);
}

TEST_F(FrameCycleTest, LayersOutsideAFrameDrawNothing) {
  BeginFrame(0, 0, 0, 1);
  EndFrame();
  // In this colour the low byte is red. The box is centred on the pixel checked below, which stays
  // black only if the draw is ignored.
  DrawImageFrame(0, 0x0000FF, 0, OSTREL_SOURCE_SOLID, 1, 1, 64, 48, 32, 24, 0, 1, 1, 0, 0, 0, 1,
                 1);
  CanvasPixels canvas = read();
  EXPECT_PIXEL_NEAR(canvas, 32, 24, (Bgra{0, 0, 0, 255}), 0);
}

TEST_F(FrameCycleTest, GetFramePixelsRefusesBadArguments) {
  BeginFrame(1, 0, 0, 1);
  EndFrame();
  // The 64 bytes past the canvas keep the 0xAB mark unless a copy runs too far.
  std::vector<uint8_t> buffer(size_t(kWidth) * kHeight * 4 + 64, 0xAB);
  EXPECT_EQ(GetFramePixels(nullptr, 16), OSTREL_E_FAIL);
  EXPECT_EQ(GetFramePixels(buffer.data(), -1), OSTREL_E_FAIL);
  EXPECT_EQ(buffer[0], 0xAB);
  // A count beyond the canvas copies the canvas and no more.
  EXPECT_EQ(GetFramePixels(buffer.data(), int32_t(buffer.size())), 0);
  // Byte 2 is the red channel of the first pixel.
  EXPECT_EQ(buffer[2], 255);
  EXPECT_EQ(buffer[size_t(kWidth) * kHeight * 4], 0xAB);
  // A partial count copies only the first bytes.
  std::vector<uint8_t> part(8, 0xAB);
  EXPECT_EQ(GetFramePixels(part.data(), 4), 0);
  EXPECT_EQ(part[2], 255);
  EXPECT_EQ(part[4], 0xAB);
}

TEST_F(FrameCycleTest, InteropSurfaceIsTheCanvasMemory) {
  const InteropSurface* surface = GetInteropSurface();
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(GetInteropSurface(), surface);
  EXPECT_EQ(surface->width, kWidth);
  EXPECT_EQ(surface->height, kHeight);
  EXPECT_EQ(surface->rowPitch, kWidth * 4);
  EXPECT_EQ(surface->format, OSTREL_FORMAT_B8G8R8A8);
  EXPECT_GE(surface->fd, 0);
  BeginFrame(0, 1, 0, 1);
  EndFrame();
  const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
  // The very last pixel is checked, so a wrong pitch or height would show.
  const size_t last = (size_t(kHeight - 1) * kWidth + kWidth - 1) * 4;
  EXPECT_EQ(pixels[last + 0], 0);
  EXPECT_EQ(pixels[last + 1], 255);
  EXPECT_EQ(pixels[last + 3], 255);
  // Another mapping of the descriptor, as another process would make it,
  // sees the same pixels.
  const size_t bytes = size_t(surface->rowPitch) * surface->height;
  void* mapped = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, surface->fd, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  EXPECT_EQ(std::memcmp(mapped, surface->pixels, bytes), 0);
  // This frame is drawn after the mapping was made, so seeing red through it proves shared memory
  // and not a snapshot.
  BeginFrame(1, 0, 0, 1);
  EndFrame();
  EXPECT_EQ(static_cast<const uint8_t*>(mapped)[last + 2], 255);
  munmap(mapped, bytes);
}

TEST(FrameCycleNoCanvas, NothingWorksBeforeACanvasExists) {
  // Drops whatever engine earlier tests in the same process may have left.
  ReleaseRenderEngine();
  EXPECT_EQ(GetInteropSurface(), nullptr);
  uint8_t pixel[4];
  EXPECT_EQ(GetFramePixels(pixel, 4), OSTREL_E_FAIL);
  BeginFrame(1, 1, 1, 1);
  EXPECT_EQ(EndFrame(), 1);
  // A started engine still has no canvas, so the surface and the readback are refused as before.
  ASSERT_EQ(InitRenderEngine(), 0);
  EXPECT_EQ(GetInteropSurface(), nullptr);
  EXPECT_EQ(GetFramePixels(pixel, 4), OSTREL_E_FAIL);
  ReleaseRenderEngine();
}

}  // namespace
}  // namespace ostrel::test
