// A text layer drawn again with the same records is composed from what the
// engine kept of it. Its pixels must be those of a fresh engine drawing the
// same records over the same canvas, and any change to what the layer reads
// must draw it anew.
#include <gtest/gtest.h>
#include <ostrel/render.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kW = 320, kH = 120;

struct Title {
  TextLayerRecord layer;
  std::vector<TextCharRecord> chars;
  std::u16string family = u"DejaVu Sans";
};

// "Kept" with two edges, a blurred shadow, a plate and a group opacity: every
// part of the layer's content.
Title makeTitle() {
  Title t;
  std::memset(&t.layer, 0, sizeof t.layer);
  t.layer.opacity = 0.8f;
  t.layer.centerX = kW / 2.0f;
  t.layer.centerY = kH / 2.0f;
  t.layer.rotation = 3.0f;
  t.layer.edges[0] = TextEdgeRecord{1, 1.0f, 1.0f, 1.0f, 1.0f, 2.0f};
  t.layer.edges[1] = TextEdgeRecord{1, 0.0f, 0.0f, 0.0f, 0.7f, 3.0f};
  t.layer.shadow = TextShadowRecord{1, 0.0f, 0.0f, 0.3f, 0.6f, 5.0f, 315.0f, 4.0f};
  t.layer.plate.enabled = 1;
  t.layer.plate.alpha = 1.0f;
  t.layer.plate.fillB = 0.5f;
  t.layer.plate.fillOpacity = 0.5f;
  t.layer.plate.x = 20;
  t.layer.plate.y = 30;
  t.layer.plate.width = 280;
  t.layer.plate.height = 60;
  const char* text = "Kept";
  for (int i = 0; text[i]; ++i) {
    TextCharRecord c;
    std::memset(&c, 0, sizeof c);
    c.code = uint16_t(text[i]);
    c.fontSize = 48;
    c.fontWeight = 700;
    c.r = 1.0f;
    c.g = 0.8f;
    c.b = 0.2f;
    c.a = 1.0f;
    c.x = 40.0f + 50.0f * i;
    c.y = 80.0f;
    c.scaleX = c.scaleY = 1.0f;
    t.chars.push_back(c);
  }
  t.layer.charCount = int32_t(t.chars.size());
  return t;
}

// A canvas of coloured, partly transparent stripes: what the layer is
// composed over shows in every pixel it touches.
std::vector<uint8_t> background(int seed) {
  std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &pixels[(size_t(y) * kW + x) * 4];
      const uint8_t a = uint8_t(128 + (x * 7 + y * 3 + seed * 50) % 128);
      p[0] = uint8_t((x + seed * 40) % (a + 1));
      p[1] = uint8_t((y * 2 + seed * 90) % (a + 1));
      p[2] = uint8_t((x ^ y) % (a + 1));
      p[3] = a;
    }
  return pixels;
}

// One frame: the background (a still drawn one to one), then the title.
std::vector<uint8_t> drawFrame(Title& t, int backgroundSeed) {
  const std::vector<uint8_t> under = background(backgroundSeed);
  for (TextCharRecord& c : t.chars) c.fontFamily = reinterpret_cast<const OstrelChar16*>(t.family.c_str());
  BeginFrame(0, 0, 0, 0);
  DrawImageFrame(0, reinterpret_cast<intptr_t>(under.data()), 500 + backgroundSeed, 0, kW, kH, kW, kH, kW / 2.0f,
                 kH / 2.0f, 0, 1, 1, 4, 0, 0, kW, kH);
  DrawTextLayer(&t.layer, t.chars.data());
  EXPECT_EQ(EndFrame(), 0);
  std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
  EXPECT_EQ(GetFramePixels(pixels.data(), int32_t(pixels.size())), 0);
  return pixels;
}

void freshEngine() {
  ReleaseRenderEngine();
  ASSERT_EQ(InitRenderEngine(), 0);
  ASSERT_EQ(SetCanvasSize(kW, kH), 0);
}

size_t differingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

class TextLayerCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { freshEngine(); }
  void TearDown() override { ReleaseRenderEngine(); }
};

TEST_F(TextLayerCacheTest, LayerDrawnAgainOverAnotherCanvasMatchesAFreshDraw) {
  Title title = makeTitle();
  const std::vector<uint8_t> first = drawFrame(title, 1);
  const std::vector<uint8_t> again = drawFrame(title, 2);  // from what was kept
  freshEngine();
  const std::vector<uint8_t> fresh = drawFrame(title, 2);
  EXPECT_EQ(differingBytes(again, fresh), 0u);
  EXPECT_GT(differingBytes(first, again), 0u);  // the canvas below shows through
}

TEST_F(TextLayerCacheTest, EveryChangeTheLayerReadsDrawsItAnew) {
  struct Change {
    const char* name;
    std::function<void(Title&)> apply;
  } changes[] = {
      {"a character's colour", [](Title& t) { t.chars[1].g = 0.2f; }},
      {"a character's place", [](Title& t) { t.chars[2].x += 0.5f; }},
      {"a character's code", [](Title& t) { t.chars[3].code = u'x'; }},
      {"fewer characters", [](Title& t) { t.layer.charCount = 2; }},
      {"an edge's width", [](Title& t) { t.layer.edges[1].width = 5.0f; }},
      {"the shadow's blur", [](Title& t) { t.layer.shadow.blur = 1.0f; }},
      {"the plate's fill", [](Title& t) { t.layer.plate.fillR = 0.9f; }},
      {"the layer's opacity", [](Title& t) { t.layer.opacity = 0.4f; }},
      {"the layer's rotation", [](Title& t) { t.layer.rotation = -3.0f; }},
      // The same address with another family in it.
      {"the family's text", [](Title& t) { t.family = u"DejaVu Serif"; }},
      // The shadow is kept apart from the layer, without its colour.
      {"the shadow's colour", [](Title& t) { t.layer.shadow.r = 0.9f; }},
      {"the shadow's distance", [](Title& t) { t.layer.shadow.distance = 7.5f; }},
      {"the shadow's angle", [](Title& t) { t.layer.shadow.angle = 200.0f; }},
      {"the first edge's width", [](Title& t) { t.layer.edges[0].width = 2.25f; }},
      {"the last edge turned off", [](Title& t) { t.layer.edges[1].enabled = 0; }},
      {"a character's scale", [](Title& t) { t.chars[0].scaleX = 1.3f; }},
      {"a character's rotation", [](Title& t) { t.chars[1].rotation = 12.0f; }},
  };
  // Turned, the shadow is sampled through the transform; unturned, it is
  // placed on whole pixels.
  for (float rotation : {3.0f, 0.0f}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(testing::Message() << change.name << ", layer turned " << rotation);
      freshEngine();
      Title title = makeTitle();
      title.layer.rotation = rotation;
      const std::vector<uint8_t> before = drawFrame(title, 1);
      change.apply(title);
      const std::vector<uint8_t> changed = drawFrame(title, 1);
      freshEngine();
      const std::vector<uint8_t> fresh = drawFrame(title, 1);
      EXPECT_EQ(differingBytes(changed, fresh), 0u);
      EXPECT_GT(differingBytes(changed, before), 0u);
    }
  }
}

}  // namespace

namespace {

// Typed out one character a frame, every frame a layer not seen before whose
// characters were drawn on the frames before it: each frame's pixels are a
// fresh engine's for the same text.
TEST_F(TextLayerCacheTest, TypedOutTitleMatchesAFreshDrawOnEveryFrame) {
  Title title = makeTitle();
  const int32_t all = title.layer.charCount;
  std::vector<std::vector<uint8_t>> typed;
  for (int32_t n = 1; n <= all; ++n) {
    title.layer.charCount = n;
    typed.push_back(drawFrame(title, 1));
  }
  for (int32_t n = 1; n <= all; ++n) {
    SCOPED_TRACE(n);
    freshEngine();
    title.layer.charCount = n;
    EXPECT_EQ(differingBytes(typed[size_t(n) - 1], drawFrame(title, 1)), 0u);
  }
}

}  // namespace
