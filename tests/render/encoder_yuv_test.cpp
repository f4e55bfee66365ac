// Frames sent to the encoder as planar 4:2:0: the bytes against the matrix
// formulas applied to the same frame sent as BGRA, and the real ffmpeg
// program reading them back to their colours.
#include <gtest/gtest.h>
#include <ostrel/render.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/noise.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::readFile;
using ostrel::test::TempDir;

constexpr int kCanvasW = 1920, kCanvasH = 1080;

class EncoderYuvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogPath(dir_.file("render.log").c_str());
    ASSERT_EQ(InitRenderEngine(), 0);
  }
  void TearDown() override { ReleaseRenderEngine(); }

  // The bytes one SubmitFrame of the current canvas sends in `format`.
  std::string submitted(int32_t format, int width, int height, int32_t fitMode) {
    const std::string out = dir_.file("frame.raw");
    const std::string sink = "sh -c \"exec cat > '" + out + "'\"";
    EXPECT_EQ(StartEncoderWithFormat(sink.c_str(), width, height, fitMode, format), 0);
    EXPECT_EQ(SubmitFrame(), 0);
    StopEncoder();
    return readFile(out);
  }

  TempDir dir_;
};

// Premultiplied noise of every alpha over a half-transparent clear colour,
// so that the frame over black has colours the alpha has changed.
void drawNoise() {
  const std::vector<uint8_t> noise = ostrel::test::premultipliedNoise(size_t(kCanvasW) * kCanvasH, 777);
  BeginFrame(0.2f, 0.4f, 0.6f, 0.5f);
  DrawImageFrame(0, reinterpret_cast<intptr_t>(noise.data()), 1, 0, kCanvasW, kCanvasH, kCanvasW, kCanvasH,
                 kCanvasW / 2.0f, kCanvasH / 2.0f, 0, 1, 1, 4, 0, 0, kCanvasW, kCanvasH);
  ASSERT_EQ(EndFrame(), 0);
}

struct YuvCase {
  const char* name;
  int32_t format;
  double kr, kb;
  int width, height;  // export size = frame size
  int32_t fitMode;
};

// Each sample within one level of the studio-range formula of the matrix,
// computed here in floating point from the same frame's BGRA bytes: luma
// from each pixel, chroma from the mean of each 2 x 2 block (the last
// column or row of an odd size counted twice). Covers the canvas-sized
// path and the scaled one, odd sizes and the plane order (Cb before Cr).
TEST_F(EncoderYuvTest, PlanesFollowTheMatrixFormulaOfTheSameFrame) {
  const YuvCase cases[] = {
      {"BT.709 canvas-sized", OSTREL_ENCODER_YUV420P_BT709, 0.2126, 0.0722, 1920, 1080, OSTREL_FIT_STRETCH},
      {"BT.601 canvas-sized", OSTREL_ENCODER_YUV420P_BT601, 0.299, 0.114, 1920, 1080, OSTREL_FIT_STRETCH},
      {"BT.709 scaled, odd size", OSTREL_ENCODER_YUV420P_BT709, 0.2126, 0.0722, 641, 359, OSTREL_FIT_HEIGHT},
      {"BT.601 scaled, barred", OSTREL_ENCODER_YUV420P_BT601, 0.299, 0.114, 300, 300, OSTREL_FIT_WIDTH},
      {"BT.709 one pixel", OSTREL_ENCODER_YUV420P_BT709, 0.2126, 0.0722, 1, 1, OSTREL_FIT_STRETCH},
      {"BT.601 one column", OSTREL_ENCODER_YUV420P_BT601, 0.299, 0.114, 1, 9, OSTREL_FIT_STRETCH},
  };
  for (const YuvCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(InitMainBuf(c.width, c.height), 0);
    drawNoise();
    const std::string bgra = submitted(OSTREL_ENCODER_BGRA, c.width, c.height, c.fitMode);
    const std::string yuv = submitted(c.format, c.width, c.height, c.fitMode);
    const int cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    ASSERT_EQ(bgra.size(), size_t(c.width) * c.height * 4);
    ASSERT_EQ(yuv.size(), size_t(c.width) * c.height + 2 * size_t(cw) * ch);

    const double kg = 1.0 - c.kr - c.kb;
    auto component = [&](int x, int y, int channel) {
      return double(uint8_t(bgra[(size_t(y) * c.width + x) * 4 + channel]));
    };
    auto sample = [&](size_t at) { return int(uint8_t(yuv[at])); };
    int worst = 0;
    std::string worstAt;
    auto check = [&](int got, double want, const std::string& where) {
      const int off = std::abs(got - int(std::lround(want)));
      if (off > worst) worst = off, worstAt = where + " got " + std::to_string(got) + " want " + std::to_string(want);
    };
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const double luma = c.kr * component(x, y, 2) + kg * component(x, y, 1) + c.kb * component(x, y, 0);
        check(sample(size_t(y) * c.width + x), 16.0 + 219.0 * luma / 255.0, "Y " + std::to_string(x) + "," +
                                                                                 std::to_string(y));
      }
    const size_t uAt = size_t(c.width) * c.height, vAt = uAt + size_t(cw) * ch;
    for (int cy = 0; cy < ch; ++cy)
      for (int cx = 0; cx < cw; ++cx) {
        double r = 0, g = 0, b = 0;
        for (int y : {2 * cy, std::min(2 * cy + 1, c.height - 1)})
          for (int x : {2 * cx, std::min(2 * cx + 1, c.width - 1)}) {
            r += component(x, y, 2) / 4, g += component(x, y, 1) / 4, b += component(x, y, 0) / 4;
          }
        const double luma = c.kr * r + kg * g + c.kb * b;
        const std::string where = std::to_string(cx) + "," + std::to_string(cy);
        check(sample(uAt + size_t(cy) * cw + cx), 128.0 + 224.0 * (b - luma) / (2 * (1 - c.kb)) / 255.0,
              "Cb " + where);
        check(sample(vAt + size_t(cy) * cw + cx), 128.0 + 224.0 * (r - luma) / (2 * (1 - c.kr)) / 255.0,
              "Cr " + where);
      }
    EXPECT_LE(worst, 1) << worstAt;
  }
}

// The ffmpeg program, told the format and matrix, turns the frame back into
// the colours that were drawn: solid blocks of saturated and grey colours,
// checked at their centres.
TEST_F(EncoderYuvTest, FfmpegReadsTheFramesBackToTheirColours) {
  struct Colour {
    int r, g, b;
  };
  const Colour blocks[4] = {{255, 0, 0}, {0, 191, 0}, {25, 51, 255}, {128, 128, 128}};
  struct MatrixCase {
    int32_t format;
    const char* matrix;
  };
  constexpr int kW = 320, kH = 180;
  for (const MatrixCase& m : {MatrixCase{OSTREL_ENCODER_YUV420P_BT709, "bt709"},
                              MatrixCase{OSTREL_ENCODER_YUV420P_BT601, "bt601"}}) {
    SCOPED_TRACE(m.matrix);
    ASSERT_EQ(InitMainBuf(kW, kH), 0);
    const std::string out = dir_.file("blocks.mkv");
    const std::string encoder = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt yuv420p -s " + std::to_string(kW) +
                                "x" + std::to_string(kH) + " -r 25 -i - -c:v ffv1 \"" + out + "\"";
    ASSERT_EQ(StartEncoderWithFormat(encoder.c_str(), kW, kH, OSTREL_FIT_STRETCH, m.format), 0);
    BeginFrame(0, 0, 0, 1);
    for (int i = 0; i < 4; ++i) {
      // Each block a quarter of the canvas.
      const Colour& k = blocks[i];
      const float x = (i % 2 + 0.5f) * kCanvasW / 2, y = (i / 2 + 0.5f) * kCanvasH / 2;
      DrawImageFrame(0, k.r | k.g << 8 | k.b << 16, 0, OSTREL_SOURCE_SOLID, 1, 1, kCanvasW / 2, kCanvasH / 2, x,
                     y, 0, 1, 1, 0, 0, 0, 0, 0);
    }
    ASSERT_EQ(EndFrame(), 0);
    ASSERT_EQ(SubmitFrame(), 0);
    StopEncoder();
    const std::string rgb = commandOutput("ffmpeg -nostdin -v error -i '" + out +
                                          "' -vf scale=in_color_matrix=" + m.matrix +
                                          ":in_range=tv:flags=accurate_rnd -f rawvideo -pix_fmt rgb24 -");
    ASSERT_EQ(rgb.size(), size_t(kW) * kH * 3);
    for (int i = 0; i < 4; ++i) {
      const int x = (i % 2 * 2 + 1) * kW / 4, y = (i / 2 * 2 + 1) * kH / 4;
      const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + (size_t(y) * kW + x) * 3;
      const Colour& k = blocks[i];
      SCOPED_TRACE("block " + std::to_string(i));
      EXPECT_NEAR(p[0], k.r, 3);
      EXPECT_NEAR(p[1], k.g, 3);
      EXPECT_NEAR(p[2], k.b, 3);
    }
  }
}

TEST_F(EncoderYuvTest, UnknownFormatStartsNothingAndARunningEncoderAnswersFirst) {
  ASSERT_EQ(InitMainBuf(64, 36), 0);
  for (int32_t format : {-1, 3, 28}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(StartEncoderWithFormat("cat", 64, 36, 0, format), OSTREL_E_INVALIDARG);
  }
  const std::string out = dir_.file("frame.raw");
  const std::string sink = "sh -c \"exec cat > '" + out + "'\"";
  ASSERT_EQ(StartEncoderWithFormat(sink.c_str(), 64, 36, 0, OSTREL_ENCODER_YUV420P_BT709), 0);
  EXPECT_EQ(StartEncoderWithFormat("cat", 64, 36, 0, 99), 1);
  EXPECT_EQ(StartEncoder("cat", 64, 36, 0), 1);
  BeginFrame(1, 1, 1, 1);
  ASSERT_EQ(EndFrame(), 0);
  ASSERT_EQ(SubmitFrame(), 0);
  StopEncoder();
  const std::string frame = readFile(out);
  ASSERT_EQ(frame.size(), 64u * 36 + 2 * 32 * 18);
  EXPECT_EQ(uint8_t(frame[0]), 235);        // white's luma
  EXPECT_EQ(uint8_t(frame[64 * 36]), 128);  // and its chroma
  EXPECT_EQ(uint8_t(frame.back()), 128);
}

}  // namespace
