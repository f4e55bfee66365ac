// The text platform on its own Cairo surfaces: font resolution and fallback,
// text formats, layouts (wrapping, alignment, metrics), glyph runs handed to
// a sink, glyph outlines, drawing a layout, the Gaussian blur, command
// lists and the shadow effect.
//
// The library exports none of these, so their sources are compiled into this
// test directly.
#include "render/draw/command_list.cpp"
#include "render/draw/geometry.cpp"
#include "render/draw/shadow.cpp"
#include "render/draw/text_fonts.cpp"
#include "render/draw/text_format.cpp"
#include "render/draw/text_glyph_outline.cpp"
#include "render/draw/text_layout.cpp"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>


using namespace ostrel::render;

namespace {

struct Surface {
  explicit Surface(int w, int h) : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)),
                                   cr(cairo_create(surface)) {}
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  uint32_t pixel(int x, int y) {
    cairo_surface_flush(surface);
    auto* data = cairo_image_surface_get_data(surface);
    return *reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(surface) + x * 4);
  }
  int alpha(int x, int y) { return static_cast<int>(pixel(x, y) >> 24); }
  // Bounding box of pixels with alpha above `threshold`: {left, top, right, bottom}, or all -1.
  std::vector<int> inkBox(int threshold = 64) {
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    std::vector<int> box{-1, -1, -1, -1};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (alpha(x, y) > threshold) {
          if (box[0] < 0 || x < box[0]) box[0] = x;
          if (box[1] < 0) box[1] = y;
          if (x > box[2]) box[2] = x;
          box[3] = y;
        }
    return box;
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

std::unique_ptr<TextFormat> format(const char16_t* family, float size, int32_t weight = 400, int32_t style = 0) {
  return TextFormat::create(family, weight, style, kFontStretchNormal, size);
}

// The family of the font Pango chose for the first run of a one-line text.
std::string resolvedFamily(const char16_t* family, const char16_t* text) {
  auto f = format(family, 20.0f);
  auto layout = TextLayout::create(text, -1, f.get(), 1000, 1000);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout->pangoLayout(), 0);
  if (line->runs == nullptr) return "";
  auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
  PangoFontDescription* d = pango_font_describe(run->item->analysis.font);
  std::string name = pango_font_description_get_family(d);
  pango_font_description_free(d);
  return name;
}

}  // namespace

TEST(TextFonts, WindowsFamiliesAndFallbackResolveToInstalledFonts) {
  struct Case {
    const char16_t* family;
    const char16_t* text;
    const char* expected;
  };
  const Case cases[] = {
      {u"Arial", u"A", "Liberation Sans"},
      {u"Times New Roman", u"A", "Liberation Serif"},
      {u"Courier New", u"A", "Liberation Mono"},
      {u"Segoe UI", u"A", "Liberation Sans"},
      {u"Meiryo", u"あ", "Noto Sans CJK JP"},
      {u"メイリオ", u"あ", "Noto Sans CJK JP"},
      {u"Yu Gothic", u"漢", "Noto Sans CJK JP"},
      {u"游ゴシック", u"A", "Noto Sans CJK JP"},
      {u"MS Gothic", u"漢", "Noto Sans CJK JP"},
      {u"ＭＳ ゴシック", u"漢", "Noto Sans CJK JP"},
      {u"MS Mincho", u"漢", "Noto Serif CJK JP"},
      // A character the family lacks comes from a font that has it, with
      // Japanese glyph forms.
      {u"Arial", u"漢", "Noto Sans CJK JP"},
      {u"DejaVu Sans", u"の", "Noto Sans CJK JP"},
  };
  for (const Case& c : cases) {
    std::string text;
    utf16ToUtf8(c.family, -1, text);
    EXPECT_EQ(resolvedFamily(c.family, c.text), c.expected) << text;
  }
}

TEST(TextFormat, RefusesInvalidRequests) {
  const char16_t badSurrogate[] = {u'A', 0xD800, u'B', 0};
  struct Case {
    const char16_t* family;
    int32_t weight, style, stretch;
    float size;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case bad[] = {{nullptr, 400, 0, 5, 10}, {u"Arial", 0, 0, 5, 10},    {u"Arial", 1000, 0, 5, 10},
                      {u"Arial", 400, 3, 5, 10}, {u"Arial", 400, -1, 5, 10}, {u"Arial", 400, 0, 0, 10},
                      {u"Arial", 400, 0, 10, 10}, {u"Arial", 400, 0, 5, 0},  {u"Arial", 400, 0, 5, -3},
                      {u"Arial", 400, 0, 5, nan}, {badSurrogate, 400, 0, 5, 10}};
  for (const Case& c : bad) {
    EXPECT_EQ(TextFormat::create(c.family, c.weight, c.style, c.stretch, c.size), nullptr)
        << c.weight << " " << c.style << " " << c.stretch << " " << c.size;
  }
  auto ok = TextFormat::create(u"", 700, 2, 5, 12.5f);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->weight(), 700);
  EXPECT_EQ(ok->style(), FontStyle::Italic);
  EXPECT_FLOAT_EQ(ok->size(), 12.5f);
}

TEST(TextLayout, WrapsAtWordsAndReportsMetrics) {
  auto f = format(u"Arial", 20.0f);
  auto one = TextLayout::create(u"hello", -1, f.get(), 1000, 100);
  auto wide = TextLayout::create(u"hello hello hello", -1, f.get(), 1000, 100);
  auto narrow = TextLayout::create(u"hello hello hello", -1, f.get(), 80, 100);
  ASSERT_TRUE(one && wide && narrow);
  TextMetrics m1 = one->metrics(), mw = wide->metrics(), mn = narrow->metrics();
  EXPECT_EQ(m1.lineCount, 1u);
  EXPECT_EQ(mw.lineCount, 1u);
  EXPECT_EQ(mn.lineCount, 3u);
  EXPECT_NEAR(mn.height, 3 * m1.height, 0.5f);
  EXPECT_NEAR(mn.width, m1.width, 0.5f);  // each line holds one word
  EXPECT_LE(mn.width, 80.0f);
  EXPECT_GT(m1.height, 20.0f);  // ascent + descent exceed the em
  EXPECT_LT(m1.height, 30.0f);
  EXPECT_FLOAT_EQ(mn.layoutWidth, 80.0f);
  EXPECT_FLOAT_EQ(mn.layoutHeight, 100.0f);

  // Trailing whitespace counts only in widthIncludingTrailingWhitespace.
  auto trailing = TextLayout::create(u"hello   ", -1, f.get(), 1000, 100);
  TextMetrics mt = trailing->metrics();
  EXPECT_NEAR(mt.width, m1.width, 0.01f);
  EXPECT_GT(mt.widthIncludingTrailingWhitespace, m1.width + 10.0f);

  // A word wider than the box breaks inside the word.
  auto longWord = TextLayout::create(u"abcdefghijklmnopqrstuvwxyz", -1, f.get(), 60, 100);
  EXPECT_GT(longWord->metrics().lineCount, 3u);
  longWord->setWordWrapping(WordWrapping::NoWrap);
  EXPECT_EQ(longWord->metrics().lineCount, 1u);
  EXPECT_GT(longWord->metrics().width, 200.0f);

  EXPECT_EQ(TextLayout::create(u"x", -1, nullptr, 10, 10), nullptr);
  EXPECT_EQ(TextLayout::create(u"x", -1, f.get(), -1, 10), nullptr);
  EXPECT_EQ(TextLayout::create(nullptr, 3, f.get(), 10, 10), nullptr);
  auto empty = TextLayout::create(nullptr, 0, f.get(), 10, 10);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->metrics().lineCount, 1u);
  EXPECT_FLOAT_EQ(empty->metrics().width, 0.0f);
}

TEST(TextLayout, AlignsLinesAndParagraphInsideTheBox) {
  auto f = format(u"Arial", 20.0f);
  struct Case {
    TextAlignment text;
    ParagraphAlignment paragraph;
    WordWrapping wrapping;
    float leftFactor;  // share of the spare width left of the text
    float topFactor;   // share of the spare height above it
  };
  const Case cases[] = {
      {TextAlignment::Leading, ParagraphAlignment::Near, WordWrapping::Wrap, 0.0f, 0.0f},
      {TextAlignment::Center, ParagraphAlignment::Center, WordWrapping::Wrap, 0.5f, 0.5f},
      {TextAlignment::Trailing, ParagraphAlignment::Far, WordWrapping::Wrap, 1.0f, 1.0f},
      {TextAlignment::Center, ParagraphAlignment::Far, WordWrapping::NoWrap, 0.5f, 1.0f},
      {TextAlignment::Trailing, ParagraphAlignment::Near, WordWrapping::NoWrap, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    auto layout = TextLayout::create(u"Title", -1, f.get(), 300, 200);
    layout->setTextAlignment(c.text);
    layout->setParagraphAlignment(c.paragraph);
    layout->setWordWrapping(c.wrapping);
    TextMetrics m = layout->metrics();
    EXPECT_NEAR(m.left, (300 - m.widthIncludingTrailingWhitespace) * c.leftFactor, 0.5f);
    EXPECT_NEAR(m.top, (200 - m.height) * c.topFactor, 0.5f);

    // The drawn ink follows the metrics.
    Surface s(300, 200);
    drawTextLayout(s.cr, 0, 0, *layout, 0, 0, 0, 1, Clip::No);
    std::vector<int> box = s.inkBox();
    EXPECT_NEAR(box[0], m.left, 4.0f);
    EXPECT_NEAR(box[2], m.left + m.width, 4.0f);
    EXPECT_GE(box[1], m.top);
    EXPECT_LE(box[3], m.top + m.height);
  }
}

TEST(TextLayout, JustifiedLinesFillTheWidthExceptTheLast) {
  auto f = format(u"Arial", 20.0f);
  auto layout = TextLayout::create(u"aa bb cc dd ee ff gg hh ii jj kk ll mm", -1, f.get(), 120, 400);
  layout->setTextAlignment(TextAlignment::Justified);
  Surface s(200, 400);
  drawTextLayout(s.cr, 0, 0, *layout, 0, 0, 0, 1, Clip::No);
  TextMetrics m = layout->metrics();
  ASSERT_GE(m.lineCount, 3u);
  PangoLayoutIter* iter = pango_layout_get_iter(layout->pangoLayout());
  int line = 0;
  do {
    PangoRectangle r;
    pango_layout_iter_get_line_extents(iter, nullptr, &r);
    int midY = (r.y + r.height / 2) / PANGO_SCALE;
    int right = -1;
    for (int x = 0; x < 200; ++x)
      for (int y = r.y / PANGO_SCALE; y < (r.y + r.height) / PANGO_SCALE; ++y)
        if (s.alpha(x, y) > 64) right = std::max(right, x);
    if (line + 1 < static_cast<int>(m.lineCount)) {
      EXPECT_GT(right, 112) << "line " << line << " at " << midY;
    } else {
      EXPECT_LT(right, 100) << "last line";
    }
    ++line;
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
}

TEST(TextLayout, ClippedDrawingStaysInsideTheBox) {
  auto f = format(u"Arial", 40.0f);
  auto layout = TextLayout::create(u"Overflowing text that does not fit", -1, f.get(), 100, 30);
  for (Clip clip : {Clip::No, Clip::Yes}) {
    Surface s(400, 300);
    drawTextLayout(s.cr, 50, 50, *layout, 1, 0, 0, 1, clip);
    std::vector<int> box = s.inkBox(0);
    ASSERT_GE(box[0], 0);
    if (clip == Clip::Yes) {
      EXPECT_GE(box[0], 50);
      EXPECT_GE(box[1], 50);
      EXPECT_LT(box[2], 150);
      EXPECT_LT(box[3], 80);
    } else {
      EXPECT_GT(box[3], 100);  // later lines overflow the box's height
    }
  }
}

namespace {

// Collects what a layout hands to its sink, and outlines each run.
class RecordingSink final : public GlyphRunSink {
 public:
  struct Run {
    float x, y, emSize;
    uint32_t glyphs, textPosition, length, bidiLevel;
  };
  TextResult glyphRun(float x, float y, const GlyphRun& run, const GlyphRunText& text) override {
    runs.push_back(Run{x, y, run.fontEmSize, run.glyphCount, text.textPosition, text.stringLength, run.bidiLevel});
    cairo_save(target);
    cairo_translate(target, x, y);
    TextResult r = run.fontFace->outlineGlyphs(run.fontEmSize, run.glyphIndices, run.glyphAdvances,
                                               run.glyphOffsets, run.glyphCount, run.isSideways,
                                               (run.bidiLevel & 1) != 0, target);
    cairo_restore(target);
    return r;
  }

  std::vector<Run> runs;
  cairo_t* target = nullptr;
};

}  // namespace

TEST(TextLayout, HandsGlyphRunsToTheSinkAtTheirBaselines) {
  auto f = format(u"Arial", 30.0f);
  // Two lines; the second mixes Latin and a kanji from the fallback font.
  auto layout = TextLayout::create(u"Hello world\nA漢B", -1, f.get(), 1000, 1000);
  Surface s(400, 200);
  RecordingSink sink;
  sink.target = s.cr;
  ASSERT_EQ(layout->forEachGlyphRun(&sink, 10, 20), TextResult::Ok);
  ASSERT_GE(sink.runs.size(), 4u);  // line 1, then A / 漢 / B
  PangoLayoutIter* iter = pango_layout_get_iter(layout->pangoLayout());
  float firstBaseline = pango_layout_iter_get_baseline(iter) / float(PANGO_SCALE);
  pango_layout_iter_free(iter);
  EXPECT_FLOAT_EQ(sink.runs[0].x, 10.0f);
  EXPECT_NEAR(sink.runs[0].y, 20.0f + firstBaseline, 0.01f);
  EXPECT_EQ(sink.runs[0].textPosition, 0u);
  EXPECT_FLOAT_EQ(sink.runs[0].emSize, 30.0f);
  const auto& kanji = sink.runs[sink.runs.size() - 2];
  EXPECT_EQ(kanji.textPosition, 13u);  // UTF-16 position of 漢
  EXPECT_EQ(kanji.length, 1u);
  EXPECT_GT(kanji.y, sink.runs[0].y + 25.0f);

  // The outlines, filled, give the same ink as drawing the layout.
  cairo_set_source_rgb(s.cr, 0, 0, 0);
  cairo_fill(s.cr);
  Surface direct(400, 200);
  drawTextLayout(direct.cr, 10, 20, *layout, 0, 0, 0, 1, Clip::No);
  std::vector<int> a = s.inkBox(), b = direct.inkBox();
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 1) << i;
  EXPECT_EQ(layout->forEachGlyphRun(nullptr, 0, 0), TextResult::NullArgument);
}

TEST(GlyphOutline, SitsOnTheBaselineWithItsOriginAtZero) {
  auto f = format(u"Arial", 100.0f);
  auto layout = TextLayout::create(u"H", 1, f.get(), 10000, 10000);
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout->pangoLayout(), 0);
  auto* run = static_cast<PangoGlyphItem*>(line->runs->data);
  FontFace face(run->item->analysis.font);
  uint32_t glyph = run->glyphs->glyphs[0].glyph;
  Surface s(10, 10);
  cairo_new_path(s.cr);
  ASSERT_EQ(face.outlineGlyphs(100.0f, &glyph, nullptr, nullptr, 1, false, false, s.cr), TextResult::Ok);
  double x1, y1, x2, y2;
  cairo_path_extents(s.cr, &x1, &y1, &x2, &y2);
  // Liberation Sans 'H': cap height 0.688 em, side bearings ~0.08 em.
  EXPECT_NEAR(y2, 0.0, 0.5);
  EXPECT_NEAR(y1, -68.8, 0.5);
  EXPECT_GT(x1, 4.0);
  EXPECT_LT(x1, 12.0);
  // Twice the em size, twice the outline.
  cairo_new_path(s.cr);
  ASSERT_EQ(face.outlineGlyphs(200.0f, &glyph, nullptr, nullptr, 1, false, false, s.cr), TextResult::Ok);
  double bx1, by1, bx2, by2;
  cairo_path_extents(s.cr, &bx1, &by1, &bx2, &by2);
  EXPECT_NEAR(by1, 2 * y1, 0.5);
  EXPECT_NEAR(bx2, 2 * x2, 0.5);

  // Into a path being built: the same outline as a geometry.
  PathBuilder builder;
  ASSERT_EQ(face.outlineGlyphs(100.0f, &glyph, nullptr, nullptr, 1, false, false, &builder), TextResult::Ok);
  GeometryPtr geometry = builder.close();
  ASSERT_NE(geometry, nullptr);
  Rect bounds = geometryBounds(geometry, nullptr);
  EXPECT_NEAR(bounds.left, x1, 0.05);
  EXPECT_NEAR(bounds.top, y1, 0.05);
  EXPECT_NEAR(bounds.right, x2, 0.05);
  EXPECT_NEAR(bounds.bottom, y2, 0.05);
  Surface filled(120, 120);
  cairo_translate(filled.cr, 0, 100);
  fillGeometry(filled.cr, geometry);
  EXPECT_GT(filled.alpha(12, 50), 200);   // left stem
  EXPECT_EQ(filled.alpha(36, 50), 0);     // between the stems, above the bar
  EXPECT_EQ(filled.alpha(36, 25), 0);     // between the stems, below the bar

  EXPECT_EQ(face.outlineGlyphs(100.0f, &glyph, nullptr, nullptr, 1, false, false, static_cast<cairo_t*>(nullptr)), TextResult::NullArgument);
  EXPECT_EQ(face.outlineGlyphs(100.0f, &glyph, nullptr, nullptr, 1, false, false, static_cast<PathBuilder*>(nullptr)), TextResult::NullArgument);
  EXPECT_EQ(face.outlineGlyphs(100.0f, nullptr, nullptr, nullptr, 1, false, false, s.cr), TextResult::NullArgument);
  EXPECT_EQ(face.outlineGlyphs(100.0f, nullptr, nullptr, nullptr, 1, false, false, &builder), TextResult::NullArgument);
  EXPECT_EQ(face.outlineGlyphs(100.0f, &glyph, nullptr, nullptr, 1, true, false, s.cr), TextResult::Unsupported);
}

TEST(GaussianBlur, SpreadsAnImpulseAsAGaussian) {
  const int w = 81, h = 81, stride = 84;
  for (float sigma : {2.0f, 4.0f, 7.5f}) {
    std::vector<uint8_t> a(stride * h, 0);
    // A 9 x 9 opaque square: large enough to keep precision in 8 bits.
    for (int y = 36; y <= 44; ++y)
      for (int x = 36; x <= 44; ++x) a[y * stride + x] = 255;
    gaussianBlurAlpha(a.data(), w, h, stride, sigma);
    long sum = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) sum += a[y * stride + x];
    EXPECT_NEAR(sum, 81 * 255, 81 * 255 * 0.01) << sigma;  // mass is kept
    // Symmetric in x and y, decreasing from the centre.
    EXPECT_EQ(a[40 * stride + 30], a[40 * stride + 50]);
    EXPECT_EQ(a[30 * stride + 40], a[40 * stride + 30]);
    EXPECT_GT(a[40 * stride + 40], a[40 * stride + 46]);
    EXPECT_GT(a[40 * stride + 46], a[40 * stride + 52]);
    // Reach: nothing beyond the square's edge plus 3 sigma.
    int reach = 44 + static_cast<int>(std::ceil(3 * sigma));
    if (reach + 1 < w) {
      EXPECT_EQ(a[40 * stride + reach + 1], 0) << sigma;
    }
  }
  // A straight edge at x = 32 blurs to the normal distribution's tail: half
  // strength at the edge, Phi(-4.5 / 4) = 13 % at the pixel centred 4.5
  // pixels out, and the column far from the image's top and bottom.
  std::vector<uint8_t> edge(64 * 64, 0);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 32; ++x) edge[y * 64 + x] = 255;
  gaussianBlurAlpha(edge.data(), 64, 64, 64, 4.0f);
  EXPECT_NEAR(edge[32 * 64 + 36], 255 * 0.1303, 1.5);
  EXPECT_NEAR(edge[32 * 64 + 31] + edge[32 * 64 + 32], 255, 2);
  std::vector<uint8_t> same(16, 200);
  gaussianBlurAlpha(same.data(), 4, 4, 4, 0.0f);
  EXPECT_EQ(same[5], 200);
}

// The blur's vector rows against its plain loops on a caption's shadow
// silhouette (glyphs stroked with a wide round edge and filled), at blurs
// from below a pixel to the widest a pass takes, on planes whose widths end
// in every width of register the rows use (16, 8, then single columns).
TEST(GaussianBlur, VectorRowsMatchThePlainLoopsOnACaptionSilhouette) {
  const int w = 221, h = 101;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 60);
  cairo_move_to(cr, 18, 72);
  cairo_text_path(cr, "Ag&");
  cairo_set_line_width(cr, 20);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_stroke_preserve(cr);
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);

  struct Plane {
    int left, width;  // the columns of the silhouette taken
  };
  for (Plane part : {Plane{0, w}, Plane{60, 12}, Plane{60, 5}}) {
    const size_t pw = static_cast<size_t>(part.width), ph = static_cast<size_t>(h);
    std::vector<float> source(pw * ph);
    for (size_t y = 0; y < ph; ++y)
      for (size_t x = 0; x < pw; ++x) source[y * pw + x] = data[y * stride + part.left + int(x)];
    for (float sigma : {0.6f, 1.5f, 4.0f, 7.9f, 12.0f}) {
      std::vector<float> vector = source, plain = source;
      blurPlane(vector, pw, ph, sigma, true);
      blurPlane(plain, pw, ph, sigma, false);
      std::vector<uint8_t> fast(pw * ph), slow(pw * ph);
      storePlane(vector, pw, ph, fast.data(), part.width);
      storePlane(plain, pw, ph, slow.data(), part.width);
      int worst = 0, changed = 0;
      for (size_t i = 0; i < fast.size(); ++i) {
        worst = std::max(worst, std::abs(int(fast[i]) - int(slow[i])));
        if (std::fabs(plain[i] - source[i]) >= 1.0f) ++changed;
      }
      EXPECT_LE(worst, 1) << part.width << " columns, sigma " << sigma;
      EXPECT_GT(changed, 0) << part.width << " columns, sigma " << sigma;  // the blur did blur
    }
  }
  cairo_surface_destroy(surface);
}

// The shadow's rows (the mix of two rows, the rounding to bytes) in
// vector registers against the plain formula, over lengths that end in
// every remainder of a register and values at each limit of the rounding.
TEST(ShadowRows, MixAndRoundGiveThePlainFormulasBytes) {
  const float values[] = {-3.0f, 0.0f, 0.49f, 0.5f, 1.0f, 127.5f, 254.49f, 254.5f, 255.0f, 300.0f, 17.25f};
  for (size_t n : {1u, 3u, 4u, 15u, 16u, 17u, 37u}) {
    std::vector<float> a(n), b(n), mixed(n);
    for (size_t x = 0; x < n; ++x) {
      a[x] = values[x % 11];
      b[x] = values[(x * 7 + 3) % 11];
    }
    for (float f : {0.0f, 0.3f, 0.75f}) {
      SCOPED_TRACE(testing::Message() << n << " values, weight " << f);
      mixRows(a.data(), b.data(), n, f, mixed.data());
      std::vector<uint8_t> rounded(n + 1, 0xAB), mixedRounded(n + 1, 0xAB);
      roundRow(mixed.data(), n, rounded.data());
      mixRowsRounded(a.data(), b.data(), n, f, mixedRounded.data());
      for (size_t x = 0; x < n; ++x) {
        const float expected = (1.0f - f) * a[x] + f * b[x];
        EXPECT_EQ(mixed[x], expected) << x;
        const float r = expected + 0.5f;
        const uint8_t byte = uint8_t(r >= 255.0f ? 255.0f : r <= 0.0f ? 0.0f : r);
        EXPECT_EQ(rounded[x], byte) << x;
        EXPECT_EQ(mixedRounded[x], byte) << x;
      }
      EXPECT_EQ(rounded[n], 0xAB);  // nothing written past the row
      EXPECT_EQ(mixedRounded[n], 0xAB);
    }
  }
}

TEST(CommandList, RecordsAndReplaysWithAnOffset) {
  auto list = CommandList::create();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->inkBounds().empty());
  cairo_rectangle(list->recorder(), -10, 5, 20, 10);
  cairo_set_source_rgba(list->recorder(), 0, 0, 1, 1);
  cairo_fill(list->recorder());
  list->close();
  EXPECT_EQ(list->recorder(), nullptr);
  IntRect b = list->inkBounds();
  EXPECT_EQ(b.x, -10);
  EXPECT_EQ(b.y, 5);
  EXPECT_EQ(b.width, 20);
  EXPECT_EQ(b.height, 10);
  Surface s(60, 60);
  list->replay(s.cr, 20, 10);
  EXPECT_EQ(s.pixel(10, 15), 0xFF0000FFu);
  EXPECT_EQ(s.pixel(29, 24), 0xFF0000FFu);
  EXPECT_EQ(s.pixel(30, 24), 0u);
  EXPECT_EQ(s.pixel(10, 25), 0u);
}

// Under a plain translation the shadow is shifted onto whole pixels before
// it is composited; Cairo's bilinear sampling of the mask (what a turned
// transform still takes, here turned by a ten-thousandth of a degree) must
// give the same pixels within two levels (Cairo weighs with 7 bits, after
// rounding the mask; the shift weighs the unrounded values), at whole and
// fractional offsets, with and without a blur, also where the context
// itself is translated.
TEST(Shadow, ShiftedOntoWholePixelsAsTheSamplingWouldPlaceIt) {
  auto list = CommandList::create();
  cairo_t* rec = list->recorder();
  cairo_rectangle(rec, 30.3, 41.7, 25, 17);
  cairo_arc(rec, 70, 50, 12, 0, 6.283);
  cairo_set_source_rgba(rec, 0, 0, 0, 1);
  cairo_fill(rec);
  list->close();
  struct Case {
    float sigma, dx, dy;
    double translateX, translateY;
  } cases[] = {{0, 15, -5, 0, 0},      {0, 4.24f, 4.24f, 0, 0},    {2, 0.5f, 0.25f, 0, 0},
               {4, 6.7f, -3.1f, 0, 0}, {1.5f, 2.3f, 1.9f, 3.6, 7.2}, {7.5f, -4.4f, 8.8f, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sigma " << c.sigma << " offset " << c.dx << "," << c.dy << " translated "
                                    << c.translateX << "," << c.translateY);
    Surface shifted(160, 120), sampled(160, 120);
    cairo_translate(shifted.cr, c.translateX, c.translateY);
    cairo_translate(sampled.cr, c.translateX, c.translateY);
    cairo_translate(sampled.cr, 80, 60);
    cairo_rotate(sampled.cr, 1e-4 * 3.14159265 / 180);
    cairo_translate(sampled.cr, -80, -60);
    drawShadow(shifted.cr, *list, c.sigma, ShadowColor{0.2f, 0.4f, 1, 0.8f}, c.dx, c.dy);
    drawShadow(sampled.cr, *list, c.sigma, ShadowColor{0.2f, 0.4f, 1, 0.8f}, c.dx, c.dy);
    int worst = 0, inked = 0;
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        const uint32_t a = shifted.pixel(x, y), b = sampled.pixel(x, y);
        inked += (a >> 24) > 0;
        for (int k = 0; k < 32; k += 8) worst = std::max(worst, std::abs(int((a >> k) & 255) - int((b >> k) & 255)));
      }
    EXPECT_LE(worst, 2);
    EXPECT_GT(inked, 500);
  }
}

TEST(Shadow, TintsTheBlurredAlphaAtItsOffset) {
  auto list = CommandList::create();
  cairo_rectangle(list->recorder(), 40, 40, 20, 20);
  cairo_set_source_rgba(list->recorder(), 1, 1, 1, 0.5);  // the input's colour does not matter
  cairo_fill(list->recorder());
  list->close();

  // No blur: a hard copy of the square in the shadow colour at the offset.
  Surface hard(120, 120);
  drawShadow(hard.cr, *list, 0.0f, ShadowColor{1, 0, 0, 1}, 15, -5);
  // Alpha 0.5 of the input times opaque red, premultiplied.
  EXPECT_EQ(hard.pixel(56, 36), 0x80800000u) << std::hex << hard.pixel(56, 36);
  EXPECT_EQ(hard.pixel(54, 36), 0u);
  EXPECT_EQ(hard.pixel(56, 33), 0u);

  // Blurred: the glow reaches past the edges, centred on the offset square.
  Surface soft(120, 120);
  drawShadow(soft.cr, *list, 3.0f, ShadowColor{0, 0, 1, 1}, 0, 0);
  EXPECT_GT(soft.alpha(50, 37), 0);
  EXPECT_GT(soft.alpha(50, 62), 0);
  EXPECT_EQ(soft.alpha(50, 37), soft.alpha(50, 62));
  EXPECT_EQ(soft.alpha(50, 30), 0);
  EXPECT_NEAR(soft.alpha(50, 50), 128, 3);
  EXPECT_NEAR(soft.alpha(50, 40) + soft.alpha(50, 39), 128, 3);  // half at the edge
  EXPECT_EQ(soft.pixel(50, 50) & 0x00FFFF00u, 0u);  // blue only

  // A wide blur (computed at half resolution) stays centred on the square
  // and half strong at its edges, like the full-resolution one.
  Surface wide(120, 120);
  drawShadow(wide.cr, *list, 6.0f, ShadowColor{0, 0, 1, 1}, 0, 0);
  for (int d : {2, 8, 14}) {
    const int low = wide.alpha(50, 40 - d), high = wide.alpha(50, 59 + d);
    EXPECT_NEAR(low, high, 3) << d;
    EXPECT_NEAR(wide.alpha(40 - d, 50), low, 3) << d;
    EXPECT_NEAR(wide.alpha(59 + d, 50), low, 3) << d;
  }
  // At the middle of an edge: half of the strength across it, erf(10 / (6 sqrt 2)) = 0.904 along it.
  EXPECT_NEAR(wide.alpha(50, 39) + wide.alpha(50, 40), 128 * 0.904, 6);
  EXPECT_EQ(wide.alpha(50, 40 - 21), 0);
}
