// DrawTextLayer through the exports, read back with GetFramePixels: glyph
// placement, the character matrix, edge bands and their walk, the shadow,
// group opacity with the alpha divisor, the plate, font fallback, failures,
// and the transform left behind.
#include <gtest/gtest.h>
#include <ostrel/render.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render_canvas.h"

using ostrel::test::Bgra;
using ostrel::test::CanvasPixels;

namespace {

constexpr int kW = 640, kH = 360;

struct Color {
  float r, g, b, a;
};
constexpr Color kRed{1, 0, 0, 1};
constexpr Color kGreen{0, 1, 0, 1};
constexpr Color kBlue{0, 0, 1, 1};

// Ink bounds of the pixels whose test holds: left, top, right, bottom
// (inclusive), all -1 when none.
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
  bool empty() const { return left < 0; }
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

class TextLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseRenderEngine();
    ASSERT_EQ(InitRenderEngine(), 0);
    ASSERT_EQ(SetCanvasSize(kW, kH), 0);
    std::memset(&layer, 0, sizeof layer);
    layer.opacity = 1.0f;
    layer.centerX = kW / 2.0f;
    layer.centerY = kH / 2.0f;
  }
  void TearDown() override {
    EndFrame();
    ReleaseRenderEngine();
  }

  TextCharRecord& add(char16_t code, float x, float y, Color c = kRed, float size = 100.0f,
                      const char16_t* family = u"Arial") {
    TextCharRecord ch;
    std::memset(&ch, 0, sizeof ch);
    ch.code = code;
    ch.fontFamily = reinterpret_cast<const OstrelChar16*>(family);
    ch.fontSize = size;
    ch.fontWeight = 400;
    ch.r = c.r;
    ch.g = c.g;
    ch.b = c.b;
    ch.a = c.a;
    ch.x = x;
    ch.y = y;
    ch.scaleX = 1.0f;
    ch.scaleY = 1.0f;
    chars.push_back(ch);
    layer.charCount = static_cast<int32_t>(chars.size());
    return chars.back();
  }

  // One frame on a transparent canvas with the layer, read back.
  CanvasPixels render() {
    BeginFrame(0, 0, 0, 0);
    DrawTextLayer(&layer, chars.empty() ? &spare : chars.data());
    EXPECT_EQ(EndFrame(), 0);
    return CanvasPixels(kW, kH);
  }

  template <typename Test>
  static Box box(const CanvasPixels& p, Test&& test) {
    Box b;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (test(p.at(x, y))) {
          if (b.left < 0 || x < b.left) b.left = x;
          if (b.top < 0) b.top = y;
          b.right = std::max(b.right, x);
          b.bottom = y;
        }
    return b;
  }
  static Box ink(const CanvasPixels& p) {
    return box(p, [](Bgra c) { return c.a > 127; });
  }
  // Leftmost inked x in row y, or -1.
  static int leftInRow(const CanvasPixels& p, int y) {
    for (int x = 0; x < kW; ++x)
      if (p.at(x, y).a > 127) return x;
    return -1;
  }
  static bool isClear(const CanvasPixels& p) {
    for (uint8_t byte : p.bytes())
      if (byte != 0) return false;
    return true;
  }
  static bool isRed(Bgra c) { return c.r > 200 && c.g < 40 && c.b < 40 && c.a > 200; }
  static bool isGreen(Bgra c) { return c.g > 200 && c.r < 40 && c.b < 40 && c.a > 200; }
  static bool isBlue(Bgra c) { return c.b > 200 && c.r < 40 && c.g < 40 && c.a > 200; }

  TextLayerRecord layer;
  std::vector<TextCharRecord> chars;
  TextCharRecord spare{};
};

// Liberation Sans (what "Arial" resolves to), per em: cap height 0.688,
// 'H' advance 0.722 with a left side bearing of 0.077, 'I' a plain bar from
// 0.092 to 0.186.
constexpr float kCap = 68.8f;

}  // namespace

TEST_F(TextLayerTest, GlyphOriginsLandAtTheirPositionsOnTheBaseline) {
  add(u'H', 100, 200);
  add(u'I', 300, 200);
  CanvasPixels p = render();
  // Split at x = 250: 'H' left of it, 'I' right of it.
  Box hBox, iBox;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      if (p.at(x, y).a <= 127) continue;
      Box& b = x < 250 ? hBox : iBox;
      if (b.left < 0 || x < b.left) b.left = x;
      if (b.top < 0) b.top = y;
      b.right = std::max(b.right, x);
      b.bottom = y;
    }
  EXPECT_NEAR(hBox.bottom, 199, 1);             // ink ends at the baseline y = 200
  EXPECT_NEAR(hBox.top, 200 - kCap, 1.5);
  EXPECT_NEAR(hBox.left, 100 + 7.7, 1.5);
  EXPECT_NEAR(iBox.left, 300 + 9.2, 1.5);
  EXPECT_NEAR(iBox.right, 300 + 18.6 - 1, 1.5);
  EXPECT_NEAR(iBox.bottom, 199, 1);
  EXPECT_TRUE(isRed(p.at(310, 150)));           // the fill colour, opaque
}

TEST_F(TextLayerTest, ASpaceShowsNothingEvenWithEdgesAndShadow) {
  add(u' ', 100, 200);
  layer.edges[0] = TextEdgeRecord{1, 0, 1, 0, 1, 5};
  layer.shadow = TextShadowRecord{1, 0, 0, 0, 1, 10, 0, 4};
  EXPECT_TRUE(isClear(render()));
}

TEST_F(TextLayerTest, WeightAndStyleChangeTheGlyph) {
  // 'l': a vertical stem; bold is wider, italic leans its top to the right.
  struct Case {
    int32_t weight, style;
  };
  const Case cases[] = {{400, 0}, {700, 0}, {400, 2}};
  Box boxes[3];
  int lean[3];
  for (int i = 0; i < 3; ++i) {
    chars.clear();
    TextCharRecord& c = add(u'l', 100, 250, kRed, 150);
    c.fontWeight = cases[i].weight;
    c.fontStyle = cases[i].style;
    CanvasPixels p = render();
    boxes[i] = ink(p);
    lean[i] = leftInRow(p, 250 - 90) - leftInRow(p, 250 - 10);
  }
  EXPECT_GT(boxes[1].width(), boxes[0].width() + 4);  // bold stem
  EXPECT_LE(std::abs(lean[0]), 1);
  EXPECT_LE(std::abs(lean[1]), 1);
  EXPECT_GT(lean[2], 10);                             // italic
}

TEST_F(TextLayerTest, SkewLeansTheTopRightAndKeepsTheBaseline) {
  add(u'I', 100, 250, kRed, 150);
  CanvasPixels upright = render();
  chars[0].skew = 20.0f;  // pivotX 0
  CanvasPixels skewed = render();
  Box a = ink(upright), b = ink(skewed);
  EXPECT_NEAR(b.bottom, a.bottom, 1);
  EXPECT_NEAR(b.top, a.top, 1);
  // Each row moves right by its height above the baseline times tan 20.
  for (int above : {10, 50, 90}) {
    int shift = leftInRow(skewed, 250 - above) - leftInRow(upright, 250 - above);
    EXPECT_NEAR(shift, (above - 0.5) * std::tan(20.0 * M_PI / 180.0), 1.5) << above;
  }
}

TEST_F(TextLayerTest, RotationAndScaleTurnAboutThePivot) {
  add(u'H', 200, 220, kRed, 100);
  Box upright = ink(render());
  const float px = 30, py = -30;
  chars[0].pivotX = px;
  chars[0].pivotY = py;
  chars[0].rotation = 90.0f;  // clockwise: up becomes right
  Box turned = ink(render());
  // The pivot in canvas space: (x + px, y + py).
  const float cx = 200 + px, cy = 220 + py;
  // (u, v) -> (cx - (v - cy), cy + (u - cx)) for a clockwise quarter turn.
  EXPECT_NEAR(turned.left, cx - (upright.bottom + 1 - cy), 1.5);
  EXPECT_NEAR(turned.right + 1, cx - (upright.top - cy), 1.5);
  EXPECT_NEAR(turned.top, cy + (upright.left - cx), 1.5);
  EXPECT_NEAR(turned.bottom + 1, cy + (upright.right + 1 - cx), 1.5);

  chars[0].rotation = 0.0f;
  chars[0].scaleX = 2.0f;
  chars[0].scaleY = 0.5f;
  Box scaled = ink(render());
  EXPECT_NEAR(scaled.left, cx + (upright.left - cx) * 2, 2);
  EXPECT_NEAR(scaled.right + 1, cx + (upright.right + 1 - cx) * 2, 2);
  EXPECT_NEAR(scaled.top, cy + (upright.top - cy) * 0.5, 1.5);
  EXPECT_NEAR(scaled.bottom + 1, cy + (upright.bottom + 1 - cy) * 0.5, 1.5);
}

TEST_F(TextLayerTest, EdgesAreNestedBandsOutsideTheFill) {
  // 'I' at 200 px: a bar from x = 218.4 to 237.2 for x = 200, far enough
  // from its neighbours to sample bands on its right.
  add(u'I', 200, 300, kRed, 200);
  layer.edges[0] = TextEdgeRecord{1, 0, 1, 0, 1, 4};  // green, 0-4 px out
  layer.edges[1] = TextEdgeRecord{1, 0, 0, 1, 1, 6};  // blue, 4-10 px out
  CanvasPixels p = render();
  const int y = 200, edge = 237;  // right side of the bar
  EXPECT_TRUE(isRed(p.at(228, y))) << p.at(228, y);
  EXPECT_TRUE(isGreen(p.at(edge + 2, y))) << p.at(edge + 2, y);
  EXPECT_TRUE(isBlue(p.at(edge + 7, y))) << p.at(edge + 7, y);
  EXPECT_EQ(p.at(edge + 12, y).a, 0);
  EXPECT_TRUE(isGreen(p.at(216, y)));   // left side too
  EXPECT_TRUE(isBlue(p.at(210, y)));
  // Above the bar's top (y = 300 - 137.6) at the same reach.
  EXPECT_TRUE(isGreen(p.at(228, 162 - 2)));
  EXPECT_TRUE(isBlue(p.at(228, 162 - 7)));
  // Round joins: at the top right corner the band is a quarter circle,
  // clear at the square corner beyond 10 px diagonally.
  EXPECT_EQ(p.at(237 + 9, 162 - 9).a, 0);
  EXPECT_TRUE(isBlue(p.at(237 + 5, 162 - 5)));
}

TEST_F(TextLayerTest, AWideBandIsNotCutWhereALaterEdgeReachesLess) {
  // Edge 1 takes 15 px back off edge 0's 20: its band (5 px) is drawn first
  // and then covered by edge 0's, which must show whole, round at the corner.
  add(u'I', 200, 300, kRed, 200);  // bar x 218-237, top at y 162
  layer.edges[0] = TextEdgeRecord{1, 0, 1, 0, 1, 20};
  layer.edges[1] = TextEdgeRecord{1, 0, 0, 1, 1, -15};
  CanvasPixels p = render();
  struct Probe {
    int x, y;
    bool green;
  };
  const Probe probes[] = {
      {237 + 15, 220, true},  {218 - 15, 220, true},  {228, 162 - 15, true},
      {237 + 10, 162 - 10, true},  // 14 px out diagonally: inside the round band
      {237 + 24, 220, false}, {228, 162 - 24, false}, {237 + 16, 162 - 16, false},
  };
  for (const Probe& q : probes) {
    SCOPED_TRACE(std::to_string(q.x) + ", " + std::to_string(q.y));
    if (q.green) EXPECT_TRUE(isGreen(p.at(q.x, q.y))) << p.at(q.x, q.y);
    else EXPECT_EQ(p.at(q.x, q.y).a, 0) << p.at(q.x, q.y);
  }
}

TEST_F(TextLayerTest, EdgeWalkStopsAtTheFirstEdgeThatIsNotExactlyOne) {
  struct Case {
    int32_t enabled[3];
    bool green, blue;
  };
  const Case cases[] = {
      {{1, 1, 0}, true, true},
      {{0, 1, 1}, false, false},  // disabled first edge: none at all
      {{2, 1, 0}, false, false},  // 2 is off, and ends the walk
      {{1, 0, 1}, true, false},   // an enabled edge after a disabled one is ignored
      {{-1, 1, 1}, false, false},
  };
  add(u'I', 200, 300, kRed, 200);
  for (const Case& c : cases) {
    layer.edges[0] = TextEdgeRecord{c.enabled[0], 0, 1, 0, 1, 4};
    layer.edges[1] = TextEdgeRecord{c.enabled[1], 0, 0, 1, 1, 6};
    layer.edges[2] = TextEdgeRecord{c.enabled[2], 0, 0, 1, 1, 6};
    CanvasPixels p = render();
    SCOPED_TRACE(std::to_string(c.enabled[0]) + " " + std::to_string(c.enabled[1]) + " " +
                 std::to_string(c.enabled[2]));
    EXPECT_EQ(isGreen(p.at(239, 200)), c.green);
    EXPECT_EQ(isBlue(p.at(244, 200)), c.blue);
    EXPECT_EQ(p.at(250, 200).a, 0);
    EXPECT_TRUE(isRed(p.at(228, 200)));
  }
}

TEST_F(TextLayerTest, ShadowFollowsItsAngleAndIncludesTheOutermostEdge) {
  add(u'I', 200, 300, kRed, 200);  // bar x 218-237, y 154-299
  struct Case {
    float angle;
    int dx, dy;  // where the shadow shows beside the bar
  };
  const Case cases[] = {{0, 1, 0}, {90, 0, -1}, {180, -1, 0}, {270, 0, 1}};
  for (const Case& c : cases) {
    layer.shadow = TextShadowRecord{1, 0, 0, 1, 1, 30, c.angle, 0};
    CanvasPixels p = render();
    SCOPED_TRACE(c.angle);
    // 15 px beyond the bar in the shadow's direction: blue; opposite: clear.
    const int sx = c.dx > 0 ? 252 : c.dx < 0 ? 203 : 228;
    const int sy = c.dy > 0 ? 314 : c.dy < 0 ? 139 : 220;
    const int ox = c.dx > 0 ? 203 : c.dx < 0 ? 252 : 228;
    const int oy = c.dy > 0 ? 139 : c.dy < 0 ? 314 : 220;
    EXPECT_TRUE(isBlue(p.at(sx, sy))) << p.at(sx, sy);
    EXPECT_EQ(p.at(ox, oy).a, 0) << p.at(ox, oy);
    EXPECT_TRUE(isRed(p.at(228, 220)));  // the fill lies over its shadow
  }

  // The silhouette includes the outermost edge: 6 px of edge, shadow 20 px
  // right, so the shadow reaches 26 px beyond the bar.
  layer.edges[0] = TextEdgeRecord{1, 0, 1, 0, 1, 6};
  layer.shadow = TextShadowRecord{1, 0, 0, 1, 1, 20, 0, 0};
  CanvasPixels p = render();
  EXPECT_TRUE(isBlue(p.at(237 + 24, 220))) << p.at(261, 220);
  EXPECT_EQ(p.at(237 + 29, 220).a, 0);
}

TEST_F(TextLayerTest, ShadowWithoutDistanceIsACentredGlowOrNothing) {
  add(u'I', 200, 300, kRed, 200);
  layer.shadow = TextShadowRecord{1, 0, 0, 1, 1, 0, 0, 8};  // sigma 4
  CanvasPixels glow = render();
  Bgra left = glow.at(218 - 4, 220), right = glow.at(237 + 4, 220);
  EXPECT_GT(left.a, 20);
  EXPECT_NEAR(left.a, right.a, 8);
  EXPECT_GT(left.b, 20);
  EXPECT_EQ(left.r, 0);
  EXPECT_EQ(glow.at(237 + 16, 220).a, 0);  // beyond 3 sigma

  layer.shadow = TextShadowRecord{1, 0, 0, 1, 1, 0, 0, 0};  // neither distance nor blur
  CanvasPixels none = render();
  EXPECT_EQ(none.at(241, 220).a, 0);
  layer.shadow = TextShadowRecord{0, 0, 0, 1, 1, 20, 0, 8};  // not enabled
  EXPECT_EQ(render().at(252, 220).a, 0);
}

// The true Gaussian of `sigma`, out to 5 sigma, applied to one row.
std::vector<double> gaussianOfRow(const std::vector<double>& row, double sigma) {
  const int reach = int(std::ceil(5 * sigma));
  std::vector<double> kernel;
  double sum = 0;
  for (int k = -reach; k <= reach; ++k) {
    kernel.push_back(std::exp(-k * k / (2 * sigma * sigma)));
    sum += kernel.back();
  }
  std::vector<double> out(row.size(), 0.0);
  for (size_t x = 0; x < row.size(); ++x)
    for (int k = -reach; k <= reach; ++k) {
      const long at = long(x) + k;
      if (at >= 0 && at < long(row.size())) out[x] += kernel[size_t(k + reach)] / sum * row[size_t(at)];
    }
  return out;
}

TEST_F(TextLayerTest, ShadowBlurIsTheGaussianOfItsOwnSigma) {
  // The bar's left edge is put on a pixel boundary, so the silhouette row is
  // a clean step whatever the antialiasing; the shadow is cast 100 px right
  // of the fill, where it stands alone.
  TextCharRecord& bar = add(u'I', 200, 300, kRed, 200);
  const int row = 230;  // far from the bar's ends: a blur across a straight edge
  CanvasPixels plain = render();
  int firstInked = -1;
  for (int x = 0; x < kW && firstInked < 0; ++x)
    if (plain.at(x, row).a > 0) firstInked = x;
  ASSERT_GT(firstInked, 0);
  bar.x += plain.at(firstInked, row).a / 255.0f;
  bar.a = 0.0f;  // the silhouette is opaque all the same; only the shadow shows
  layer.shadow = TextShadowRecord{1, 0, 0, 1, 1, 100, 0, 0};
  CanvasPixels hard = render();
  int edge = -1;
  for (int x = 300; x < kW && edge < 0; ++x)
    if (hard.at(x, row).a > 127) edge = x;
  ASSERT_GT(edge, 300);
  ASSERT_LE(hard.at(edge - 1, row).a, 1);
  ASSERT_GE(hard.at(edge, row).a, 254);

  // The unblurred silhouette around the edge, and the reference blur of it.
  const int from = edge - 60, to = edge + 9;  // the bar's right edge stays out of reach
  std::vector<double> silhouette;
  for (int x = from - 60; x <= to + 60; ++x) silhouette.push_back(hard.at(x, row).a);
  // Every blur has its own profile; the wide ones are computed on a coarser
  // grid (2, 3 and 5 px for blurs 16, 24 and 40) and must still match.
  std::vector<std::vector<int>> profiles;
  for (float blur : {0.6f, 1.0f, 1.6f, 2.4f, 5.0f, 16.0f, 24.0f, 40.0f}) {
    SCOPED_TRACE(testing::Message() << "blur " << blur);
    layer.shadow.blur = blur;
    CanvasPixels p = render();
    const std::vector<double> reference = gaussianOfRow(silhouette, blur * 0.5);
    std::vector<int> profile;
    int worst = 0;
    for (int x = from; x <= to; ++x) {
      const int got = p.at(x, row).a;
      profile.push_back(got);
      worst = std::max(worst, std::abs(got - int(std::lround(reference[size_t(x - from + 60)]))));
    }
    EXPECT_LE(worst, 1);
    for (const std::vector<int>& other : profiles) EXPECT_NE(profile, other);
    profiles.push_back(profile);
  }

  // A centred glow of blur 1 shows beside the bar.
  layer.shadow = TextShadowRecord{1, 0, 0, 1, 1, 0, 0, 1};
  CanvasPixels glow = render();
  EXPECT_GT(glow.at(edge - 101, row).a, 20) << glow.at(edge - 101, row);
  EXPECT_GT(glow.at(edge - 101, row).b, 20);
}

TEST_F(TextLayerTest, GroupOpacityAppliesOnceWithTheAlphaDivisor) {
  add(u'I', 200, 300, Color{1, 0, 0, 0.5f}, 200);
  layer.edges[0] = TextEdgeRecord{1, 0, 1, 0, 0.5f, 6};
  layer.opacity = 0.5f;
  layer.plate.enabled = 1;
  layer.plate.alpha = 0.5f;
  layer.plate.fillR = 0;
  layer.plate.fillG = 0;
  layer.plate.fillB = 1;
  layer.plate.fillOpacity = 1;
  layer.plate.x = 20;
  layer.plate.y = 20;
  layer.plate.width = 100;
  layer.plate.height = 60;
  CanvasPixels p = render();
  // Fill alpha 0.5 divided by 0.5, times the group's 0.5: its own alpha, and
  // no edge colour shows through it.
  EXPECT_PRED3(ostrel::test::nearPixel, p.at(228, 220), (Bgra{0, 0, 128, 128}), 2);
  EXPECT_PRED3(ostrel::test::nearPixel, p.at(240, 220), (Bgra{0, 128, 0, 128}), 2);
  // The plate's alphas are not divided: 0.5 x 0.5.
  EXPECT_PRED3(ostrel::test::nearPixel, p.at(50, 50), (Bgra{64, 0, 0, 64}), 2);

  // Below 0.01 the colours are not divided: alpha 0.009 x 0.009 vanishes,
  // while at 0.01 the divided colours give the group's own 0.01.
  chars[0].a = 0.009f;
  layer.edges[0].enabled = 0;
  layer.plate.enabled = 0;
  layer.opacity = 0.009f;
  EXPECT_EQ(render().at(228, 220).a, 0);
  chars[0].a = 0.01f;
  layer.opacity = 0.01f;
  EXPECT_NEAR(render().at(228, 220).a, 2.55, 1);
  layer.opacity = 0.0f;
  chars[0].a = 1.0f;
  EXPECT_TRUE(isClear(render()));
}

TEST_F(TextLayerTest, ThePlateIsDrawnWithoutCharactersAndRotatesWithTheLayer) {
  layer.plate.enabled = 1;
  layer.plate.alpha = 1;
  layer.plate.fillG = 1;
  layer.plate.fillOpacity = 1;
  layer.plate.x = 100;
  layer.plate.y = 150;
  layer.plate.width = 200;
  layer.plate.height = 40;
  for (int32_t count : {0, -3}) {
    layer.charCount = count;
    CanvasPixels p = render();
    EXPECT_TRUE(isGreen(p.at(200, 170))) << count;
    EXPECT_EQ(p.at(200, 200).a, 0);
  }
  // Rotated a quarter turn about its own centre, the bar stands upright.
  layer.charCount = 0;
  layer.centerX = 200;
  layer.centerY = 170;
  layer.rotation = 90;
  Box b = ink(render());
  EXPECT_NEAR(b.width(), 40, 2);
  EXPECT_NEAR(b.height(), 200, 2);
}

TEST_F(TextLayerTest, JapaneseShowsInAJapaneseFamilyAndAsFallback) {
  struct Case {
    const char16_t* family;
    char16_t code;
  };
  const Case cases[] = {{u"Yu Gothic", u'あ'}, {u"游ゴシック", u'漢'}, {u"Meiryo", u'字'},
                        {u"MS Gothic", u'ア'}, {u"Arial", u'漢'}};
  for (const Case& c : cases) {
    chars.clear();
    add(c.code, 100, 250, kRed, 100, c.family);
    Box b = ink(render());
    ASSERT_FALSE(b.empty()) << int(c.code);
    EXPECT_GT(b.height(), 60) << int(c.code);  // a full-height CJK glyph, not a box or a dot
    EXPECT_GT(b.width(), 60) << int(c.code);
    EXPECT_LT(b.bottom, 260);
  }
}

TEST_F(TextLayerTest, ACharacterWithoutAFormatIsLeftOutAndTheOthersKeepTheirColours) {
  add(u'I', 100, 250, kRed, 0.0f);             // size 0: no format
  add(u'I', 200, 250, kGreen, 100.0f);
  add(u'I', 300, 250, kBlue, 100.0f).fontWeight = 1000;  // weight out of range
  add(u'I', 400, 250, kBlue, 100.0f);
  add(char16_t(0xD83D), 500, 250, kRed, 100.0f);          // half a surrogate pair: no text
  add(u'I', 550, 250, kRed, 100.0f).fontFamily = nullptr;  // no family
  CanvasPixels p = render();
  Box b = ink(p);
  EXPECT_GE(b.left, 200);
  EXPECT_LT(b.right, 500);
  EXPECT_TRUE(isGreen(p.at(214, 220)));
  EXPECT_EQ(p.at(314, 220).a, 0);
  EXPECT_TRUE(isBlue(p.at(414, 220)));
}

TEST_F(TextLayerTest, ExtremeValuesLeaveTheFrameUsable) {
  // Each of these draws what it can; none may stop the rest of the frame.
  add(u'I', 100, 250, kRed, 100).x = 3.0e9f;                        // far off the canvas
  add(u'I', 100, 250, kRed, 1.0e7f);                                // beyond the largest em
  add(u'I', 100, 250, kRed, 100).pivotX = std::nanf("");
  add(u'I', 100, 250, kRed, 100).scaleX = 1.0e30f;
  add(u'I', 300, 250, kGreen, 100);                                 // an ordinary one
  layer.edges[0] = TextEdgeRecord{1, 0, 0, 1, 1, 2.0f};
  layer.edges[1] = TextEdgeRecord{1, 0, 0, 1, 1, 1.0e12f};          // one huge band
  layer.shadow = TextShadowRecord{1, 0, 0, 0, 1, 1.0e9f, 45, 1.0e6f};
  BeginFrame(0, 0, 0, 0);
  DrawTextLayer(&layer, chars.data());
  DrawImageFrame(0, 0x000000FF, 0, OSTREL_SOURCE_SOLID, 1, 1, 20, 20, 600, 30, 0, 1, 1, 0, 0, 0, 1, 1);
  EXPECT_EQ(EndFrame(), 0);
  CanvasPixels p(kW, kH);
  EXPECT_PRED3(ostrel::test::nearPixel, p.at(600, 30), (Bgra{0, 0, 255, 255}), 1);  // drawn after it
  EXPECT_TRUE(isGreen(p.at(314, 220)));  // the ordinary character's fill over the bands
}

TEST_F(TextLayerTest, DrawsNothingWithoutAnOpenFrameOrWithNullArguments) {
  add(u'I', 100, 250);
  BeginFrame(0, 0, 0, 0);
  DrawTextLayer(nullptr, chars.data());
  DrawTextLayer(&layer, nullptr);
  EndFrame();
  DrawTextLayer(&layer, chars.data());  // after EndFrame
  EXPECT_TRUE(isClear(CanvasPixels(kW, kH)));
  ReleaseRenderEngine();
  DrawTextLayer(&layer, chars.data());  // no engine at all
}

TEST_F(TextLayerTest, LeavesTheIdentityTransformForTheNextLayer) {
  add(u'I', 100, 250);
  layer.rotation = 30;
  layer.centerX = 0;
  layer.centerY = 0;
  BeginFrame(0, 0, 0, 0);
  DrawTextLayer(&layer, chars.data());
  // A solid image box after it lands unrotated where it is asked to.
  DrawImageFrame(0, 0x00FF0000, 0, OSTREL_SOURCE_SOLID, 1, 1, 40, 20, 500, 300, 0, 1, 1, 0, 0, 0, 1, 1);
  EXPECT_EQ(EndFrame(), 0);
  CanvasPixels p(kW, kH);
  Box b = box(p, [](Bgra c) { return c.b > 200 && c.a > 200; });
  EXPECT_EQ(b.left, 480);
  EXPECT_EQ(b.right, 519);
  EXPECT_EQ(b.top, 290);
  EXPECT_EQ(b.bottom, 309);
}
