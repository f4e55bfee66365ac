// Helpers of the render tests: a fresh engine with a preview canvas, and the
// read-back canvas with per-pixel access.
#pragma once

#include <ostrel/render.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace ostrel::test {

struct Bgra {
  int b, g, r, a;
};

inline bool nearPixel(Bgra got, Bgra want, int tolerance) {
  return std::abs(got.b - want.b) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
         std::abs(got.r - want.r) <= tolerance && std::abs(got.a - want.a) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& out, Bgra p) {
  return out << "(b " << p.b << ", g " << p.g << ", r " << p.r << ", a " << p.a << ")";
}

// The canvas as GetFramePixels delivers it.
class CanvasPixels {
 public:
  CanvasPixels(int width, int height) : width_(width), height_(height), bytes_(size_t(width) * height * 4) {
    result_ = GetFramePixels(bytes_.data(), int32_t(bytes_.size()));
  }
  int32_t result() const { return result_; }
  Bgra at(int x, int y) const {
    const uint8_t* p = &bytes_[(size_t(y) * width_ + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  std::vector<uint8_t> bytes_;
  int32_t result_;
};

// Every test starts from a released engine with a canvas of the given size.
class RenderCanvasTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;
  void SetUp() override {
    ReleaseRenderEngine();
    ClearCache();
    ASSERT_EQ(InitRenderEngine(), 0);
    ASSERT_EQ(SetCanvasSize(kWidth, kHeight), 0);
  }
  void TearDown() override {
    EndFrame();
    ReleaseRenderEngine();
    ClearCache();
  }
  CanvasPixels read() const { return CanvasPixels(kWidth, kHeight); }
};

#define EXPECT_PIXEL_NEAR(canvas, x, y, want, tolerance)                               \
  EXPECT_PRED3(::ostrel::test::nearPixel, (canvas).at((x), (y)), (want), (tolerance)) \
      << "at (" << (x) << ", " << (y) << ")"

}  // namespace ostrel::test
