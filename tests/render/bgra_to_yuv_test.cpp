// The 4:2:0 converters against the plain loops: the same bytes for every
// pixel value, at widths and heights around the vector widths (odd ones
// with their shared last column and row), at row pitches with padding, and
// nothing written outside the planes' rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/bgra_to_yuv.h"

namespace {

using ostrel::common::kBt601;
using ostrel::common::kBt709;
using ostrel::common::writeYuv420Rows;
using ostrel::common::Yuv420Planes;
using ostrel::common::YuvCoefficients;
using ostrel::common::YuvConverter;

constexpr uint8_t kUntouched = 0xA5;

// Y, Cb and Cr planes with slack at the end of every row, which must keep
// its marker.
struct Planes {
  Planes(int width, int height)
      : yPitch(size_t(width) + 3), chromaPitch(size_t(width + 1) / 2 + 5),
        y(yPitch * size_t(height), kUntouched), u(chromaPitch * size_t(height + 1) / 2, kUntouched),
        v(u.size(), kUntouched) {}
  Yuv420Planes view() { return {y.data(), u.data(), v.data(), yPitch, chromaPitch}; }
  size_t yPitch, chromaPitch;
  std::vector<uint8_t> y, u, v;
};

// Pixels of every byte value, the same for the same seed (not
// premultiplied: the converter takes whatever the canvas holds, and values
// above alpha reach the ends of the ranges that the clamps guard).
std::vector<uint8_t> randomRows(size_t bytes, uint32_t seed) {
  std::vector<uint8_t> out(bytes);
  uint32_t state = seed;
  for (uint8_t& b : out) {
    state = state * 1664525u + 1013904223u;
    b = uint8_t(state >> 23);
  }
  return out;
}

Planes convert(const YuvCoefficients& k, const std::vector<uint8_t>& pixels, size_t pitch, int width, int height,
               YuvConverter converter) {
  Planes planes(width, height);
  writeYuv420Rows(k, planes.view(), pixels.data(), pitch, width, height, 0, (height + 1) / 2, converter);
  return planes;
}

// The first differing byte of two planes, as "row r, byte x", or "".
std::string firstDifference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got, size_t pitch) {
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i])
      return "row " + std::to_string(i / pitch) + ", byte " + std::to_string(i % pitch) + ": " +
             std::to_string(want[i]) + " wanted, " + std::to_string(got[i]) + " written";
  return "";
}

// The slack after each row's samples, which must keep its marker.
bool slackUntouched(const std::vector<uint8_t>& plane, size_t pitch, size_t samples) {
  for (size_t i = 0; i < plane.size(); ++i)
    if (i % pitch >= samples && plane[i] != kUntouched) return false;
  return true;
}

void expectSamePlanes(const Planes& want, const Planes& got, int width) {
  EXPECT_EQ(firstDifference(want.y, got.y, want.yPitch), "") << "Y";
  EXPECT_EQ(firstDifference(want.u, got.u, want.chromaPitch), "") << "Cb";
  EXPECT_EQ(firstDifference(want.v, got.v, want.chromaPitch), "") << "Cr";
  const size_t chromaWidth = size_t(width + 1) / 2;
  EXPECT_TRUE(slackUntouched(got.y, got.yPitch, size_t(width)));
  EXPECT_TRUE(slackUntouched(got.u, got.chromaPitch, chromaWidth));
  EXPECT_TRUE(slackUntouched(got.v, got.chromaPitch, chromaWidth));
}

bool runsAvx2() { return __builtin_cpu_supports("avx2"); }

struct SizeCase {
  int width, height;
  size_t padding;  // bytes after each row of pixels
};

// Widths below, at and past the 8- and 16-pixel steps (odd ones too), a
// 1080p row's width plus one, and one-row and odd-height pictures.
constexpr SizeCase kSizes[] = {{1, 1, 0},   {2, 2, 0},    {3, 5, 4},    {7, 3, 0},   {8, 2, 12},  {9, 1, 0},
                               {15, 4, 4},  {16, 2, 0},   {17, 7, 8},   {31, 3, 0},  {32, 4, 64}, {33, 9, 4},
                               {47, 2, 0},  {48, 6, 12},  {63, 5, 0},   {64, 64, 4}, {100, 3, 0}, {1921, 3, 8}};

TEST(YuvConverters, WriteThePlainLoopsBytesAtEverySizeAndPitch) {
  uint32_t seed = 1;
  for (const YuvCoefficients* k : {&kBt601, &kBt709}) {
    for (const SizeCase& c : kSizes) {
      SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.padding) +
                   " bytes of padding, " + (k == &kBt601 ? "BT.601" : "BT.709"));
      const size_t pitch = size_t(c.width) * 4 + c.padding;
      const std::vector<uint8_t> pixels = randomRows(pitch * size_t(c.height), seed++);
      const Planes reference = convert(*k, pixels, pitch, c.width, c.height, YuvConverter::Plain);
      {
        SCOPED_TRACE("SSE2");
        expectSamePlanes(reference, convert(*k, pixels, pitch, c.width, c.height, YuvConverter::Sse2), c.width);
      }
      if (runsAvx2()) {
        SCOPED_TRACE("AVX2");
        expectSamePlanes(reference, convert(*k, pixels, pitch, c.width, c.height, YuvConverter::Avx2), c.width);
      }
    }
  }
}

// The extremes: black, white, saturated primaries and a canvas byte above
// its alpha, where the sums reach the ends of both ranges.
TEST(YuvConverters, AgreeOnTheEndsOfTheRanges) {
  const uint8_t colours[][4] = {{0, 0, 0, 255},     {255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255},
                                {0, 0, 255, 255},   {255, 255, 0, 0},     {0, 255, 255, 0}, {255, 0, 255, 17}};
  constexpr int kWidth = 40, kHeight = 4;
  for (const auto& colour : colours) {
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = colour[i % 4];
    for (const YuvCoefficients* k : {&kBt601, &kBt709}) {
      SCOPED_TRACE("B, G, R, A = " + std::to_string(colour[0]) + ", " + std::to_string(colour[1]) + ", " +
                   std::to_string(colour[2]) + ", " + std::to_string(colour[3]));
      const Planes reference = convert(*k, pixels, size_t(kWidth) * 4, kWidth, kHeight, YuvConverter::Plain);
      // Black and white land on the studio range's ends.
      if (colour[0] == colour[1] && colour[1] == colour[2]) {
        EXPECT_EQ(reference.y[0], colour[0] ? 235 : 16);
        EXPECT_EQ(reference.u[0], 128);
        EXPECT_EQ(reference.v[0], 128);
      }
      expectSamePlanes(reference, convert(*k, pixels, size_t(kWidth) * 4, kWidth, kHeight, YuvConverter::Sse2),
                       kWidth);
      if (runsAvx2())
        expectSamePlanes(reference, convert(*k, pixels, size_t(kWidth) * 4, kWidth, kHeight, YuvConverter::Avx2),
                         kWidth);
    }
  }
}

}  // namespace
