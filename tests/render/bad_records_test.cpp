// Layer records with values no editor sends on purpose (found by the
// record fuzzers): drawing must stay defined and bounded, and leave the
// canvas usable for the next layer.
#include <gtest/gtest.h>
#include <ostrel/render.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "render_canvas.h"

using ostrel::test::CanvasPixels;

namespace {

constexpr int kW = 160, kH = 90;

class BadRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseRenderEngine();
    ASSERT_EQ(InitRenderEngine(), 0);
    ASSERT_EQ(SetCanvasSize(kW, kH), 0);
  }
  void TearDown() override { ReleaseRenderEngine(); }
};

TextLayerRecord layerWithShadow(float blur) {
  TextLayerRecord layer;
  std::memset(&layer, 0, sizeof layer);
  layer.charCount = 1;
  layer.opacity = 1;
  layer.shadow = {1, 0, 0, 1, 1, 0, 0, blur};
  return layer;
}

TextCharRecord letter() {
  TextCharRecord ch;
  std::memset(&ch, 0, sizeof ch);
  ch.code = u'W';
  ch.fontFamily = reinterpret_cast<const OstrelChar16*>(u"Arial");
  ch.fontSize = 60;
  ch.fontWeight = 400;
  ch.r = ch.a = 1;
  ch.x = 40;
  ch.y = 70;
  ch.scaleX = ch.scaleY = 1;
  return ch;
}

// A shadow blur so large that its reach overflowed an int (undefined
// behaviour, and sizes computed from it): the shadow is left out, the letter
// itself is still drawn.
TEST_F(BadRecordsTest, HugeShadowBlurDrawsTheText) {
  const float blurs[] = {1e30f, std::numeric_limits<float>::max(),
                         std::numeric_limits<float>::infinity()};
  for (float blur : blurs) {
    const TextLayerRecord layer = layerWithShadow(blur);
    const TextCharRecord ch = letter();
    BeginFrame(0, 0, 0, 0);
    DrawTextLayer(&layer, &ch);
    ASSERT_EQ(EndFrame(), 0) << blur;
    CanvasPixels canvas(kW, kH);
    ASSERT_EQ(canvas.result(), 0);
    int red = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) red += canvas.at(x, y).r > 200;
    EXPECT_GT(red, 50) << "the letter at blur " << blur;
  }
}

// A character scaled to an enormous but finite size, with a shadow: the
// shadow's pixel bounds of all glyphs no longer fit an int (the conversion
// was undefined behaviour); the ordinary character is still drawn.
TEST_F(BadRecordsTest, HugeCharacterWithShadowLeavesTheOthersDrawn) {
  TextLayerRecord layer = layerWithShadow(4);
  TextCharRecord chars[2] = {letter(), letter()};
  chars[1].x = 120;
  chars[1].scaleX = 4.7e30f;
  chars[1].scaleY = 3.5e9f;
  layer.charCount = 2;
  BeginFrame(0, 0, 0, 0);
  DrawTextLayer(&layer, chars);
  ASSERT_EQ(EndFrame(), 0);
  CanvasPixels canvas(kW, kH);
  ASSERT_EQ(canvas.result(), 0);
  int red = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) red += canvas.at(x, y).r > 200;
  EXPECT_GT(red, 50);
}

}  // namespace
