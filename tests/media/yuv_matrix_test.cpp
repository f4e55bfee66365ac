// Re-expressing 4:2:0 pictures of one matrix in another gives what the
// round trip through R'G'B' gives, within a level, for colours inside
// R'G'B', and leaves a picture of the same matrix as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common/yuv_matrix.h"

namespace {

using ostrel::common::changeYuvMatrixRows;
using ostrel::common::yuvMatrixChange;

struct Weights {
  double kr, kb;
};
constexpr Weights kBt601{0.299, 0.114}, kBt709{0.2126, 0.0722};

struct Yuv {
  double y, cb, cr;
};

// 8-bit limited range through R'G'B' (no clipping) and back, in doubles.
Yuv roundTrip(Yuv in, Weights from, Weights to) {
  const double y = (in.y - 16) / 219, pb = (in.cb - 128) / 224, pr = (in.cr - 128) / 224;
  const double r = y + 2 * (1 - from.kr) * pr, b = y + 2 * (1 - from.kb) * pb;
  const double g = (y - from.kr * r - from.kb * b) / (1 - from.kr - from.kb);
  const double y2 = to.kr * r + (1 - to.kr - to.kb) * g + to.kb * b;
  return {16 + 219 * y2, 128 + 224 * (b - y2) / (2 * (1 - to.kb)), 128 + 224 * (r - y2) / (2 * (1 - to.kr))};
}

// R'G'B' of a limited-range sample, to tell colours inside it.
bool insideRgb(Yuv in, Weights w) {
  const double y = (in.y - 16) / 219, pb = (in.cb - 128) / 224, pr = (in.cr - 128) / 224;
  const double r = y + 2 * (1 - w.kr) * pr, b = y + 2 * (1 - w.kb) * pb;
  const double g = (y - w.kr * r - w.kb * b) / (1 - w.kr - w.kb);
  return r >= 0 && r <= 1 && g >= 0 && g <= 1 && b >= 0 && b <= 1;
}

TEST(YuvMatrix, ChangeMatchesTheRoundTripThroughRgb) {
  const struct {
    const char* name;
    Weights from, to;
  } cases[] = {{"601 to 709", kBt601, kBt709}, {"709 to 601", kBt709, kBt601}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto change = yuvMatrixChange(c.from.kr, c.from.kb, c.to.kr, c.to.kb);
    int checked = 0;
    for (int cb = 16; cb <= 240; cb += 8) {
      for (int cr = 16; cr <= 240; cr += 8) {
        // One 2 x 2 block: four luma values sharing the chroma.
        const uint8_t y[2][2] = {{uint8_t(40), uint8_t(90)}, {uint8_t(140), uint8_t(200)}};
        const uint8_t u = uint8_t(cb), v = uint8_t(cr);
        uint8_t outY[2][2], outU, outV;
        changeYuvMatrixRows(change, &y[0][0], &u, &v, 2, 1, &outY[0][0], &outU, &outV, 2, 1, 2, 0, 1);
        for (int i = 0; i < 4; ++i) {
          const Yuv in{double(y[i / 2][i % 2]), double(cb), double(cr)};
          if (!insideRgb(in, c.from)) continue;
          const Yuv want = roundTrip(in, c.from, c.to);
          EXPECT_NEAR(outY[i / 2][i % 2], want.y, 1.0) << cb << "," << cr << " y " << in.y;
          EXPECT_NEAR(outU, want.cb, 1.0) << cb << "," << cr;
          EXPECT_NEAR(outV, want.cr, 1.0) << cb << "," << cr;
          ++checked;
        }
      }
    }
    EXPECT_GT(checked, 500);
  }
}

// A wide picture (vector loops and the row's tail) gives each 2 x 2 block
// what the block alone gives.
TEST(YuvMatrix, WideRowsGiveWhatEachBlockGivesAlone) {
  constexpr int kWidth = 54, kChroma = kWidth / 2;  // 16 + 8 + 3 chroma samples: each loop
  std::vector<uint8_t> y(kWidth * 2), u(kChroma), v(kChroma), outY(y.size()), outU(kChroma), outV(kChroma);
  for (int i = 0; i < kWidth * 2; ++i) y[i] = uint8_t(i * 37 % 256);
  for (int i = 0; i < kChroma; ++i) u[i] = uint8_t(i * 53 % 256), v[i] = uint8_t(255 - i * 29 % 256);
  const auto change = yuvMatrixChange(kBt601.kr, kBt601.kb, kBt709.kr, kBt709.kb);
  changeYuvMatrixRows(change, y.data(), u.data(), v.data(), kWidth, kChroma, outY.data(), outU.data(), outV.data(),
                      kWidth, kChroma, kWidth, 0, 1);
  for (int x = 0; x < kChroma; ++x) {
    const uint8_t block[4] = {y[2 * x], y[2 * x + 1], y[kWidth + 2 * x], y[kWidth + 2 * x + 1]};
    uint8_t alone[4], aloneU, aloneV;
    changeYuvMatrixRows(change, block, &u[x], &v[x], 2, 1, alone, &aloneU, &aloneV, 2, 1, 2, 0, 1);
    EXPECT_EQ(outU[x], aloneU) << x;
    EXPECT_EQ(outV[x], aloneV) << x;
    EXPECT_EQ(outY[2 * x], alone[0]) << x;
    EXPECT_EQ(outY[2 * x + 1], alone[1]) << x;
    EXPECT_EQ(outY[kWidth + 2 * x], alone[2]) << x;
    EXPECT_EQ(outY[kWidth + 2 * x + 1], alone[3]) << x;
  }
}

// The same matrix both sides changes nothing, and rows outside the band
// asked for are left alone; pitches wider than the rows are kept to.
TEST(YuvMatrix, SameMatrixKeepsEveryByteAndBandsStayInTheirRows) {
  constexpr int kWidth = 10, kHeight = 6, kPitch = 16, kChromaPitch = 8;
  std::vector<uint8_t> y(kPitch * kHeight), u(kChromaPitch * kHeight / 2), v(u.size());
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(16 + i * 7 % 220);
  for (size_t i = 0; i < u.size(); ++i) u[i] = uint8_t(16 + i * 13 % 224), v[i] = uint8_t(240 - i * 11 % 224);
  std::vector<uint8_t> outY(y.size(), 0xAA), outU(u.size(), 0xAA), outV(v.size(), 0xAA);
  const auto same = yuvMatrixChange(kBt709.kr, kBt709.kb, kBt709.kr, kBt709.kb);
  changeYuvMatrixRows(same, y.data(), u.data(), v.data(), kPitch, kChromaPitch, outY.data(), outU.data(),
                      outV.data(), kPitch, kChromaPitch, kWidth, 1, 3);
  for (int row = 0; row < kHeight; ++row)
    for (int x = 0; x < kPitch; ++x) {
      const size_t at = size_t(row) * kPitch + x;
      const bool written = row >= 2 && x < kWidth;
      EXPECT_EQ(outY[at], written ? y[at] : 0xAA) << row << "," << x;
    }
  for (int row = 0; row < kHeight / 2; ++row)
    for (int x = 0; x < kChromaPitch; ++x) {
      const size_t at = size_t(row) * kChromaPitch + x;
      const bool written = row >= 1 && x < kWidth / 2;
      EXPECT_EQ(outU[at], written ? u[at] : 0xAA) << row << "," << x;
      EXPECT_EQ(outV[at], written ? v[at] : 0xAA) << row << "," << x;
    }
}

}  // namespace
