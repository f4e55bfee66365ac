// TextGeometrySink: reference counting, the interfaces it answers for, and
// glyph runs turned into a path geometry at the origin.
//
// The library exports none of these, so their sources are compiled into this
// test directly.
#include "render/layers/text_geometry_sink.cpp"
#include "render/platform/geometry.cpp"
#include "render/platform/text_fonts.cpp"
#include "render/platform/text_format.cpp"
#include "render/platform/text_glyph_outline.cpp"
#include "render/platform/text_layout.cpp"

#include <gtest/gtest.h>

using namespace ostrel::render;

TEST(TextGeometrySink, CountsReferencesAndAnswersForItsInterfaces) {
  int factory = 0;
  TextGeometrySink* sink = TextGeometrySink::create(&factory);
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->factory(), &factory);
  EXPECT_EQ(sink->AddRef(), 2u);

  const InterfaceId other{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  struct Case {
    const InterfaceId* iid;
    int32_t result;
  };
  const Case cases[] = {{&kUnknownId, kOk}, {&kPixelSnappingId, kOk}, {&kTextRendererId, kOk}, {&other, kNoInterface}};
  uint32_t expected = 2;
  for (const Case& c : cases) {
    void* out = &factory;
    EXPECT_EQ(sink->QueryInterface(*c.iid, &out), c.result);
    if (c.result == kOk) {
      EXPECT_EQ(out, static_cast<TextRenderer*>(sink));
      ++expected;
    } else {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_EQ(sink->QueryInterface(kUnknownId, nullptr), kPointer);
  EXPECT_EQ(sink->AddRef(), expected + 1);
  for (uint32_t n = expected + 1; n > 1; --n) EXPECT_EQ(sink->Release(), n - 1);

  // The last Release closes a still-open geometry sink and frees everything
  // (the sanitizer build checks that nothing leaks).
  ASSERT_TRUE(sink->openPath());
  EXPECT_EQ(sink->Release(), 0u);
}

TEST(TextGeometrySink, PixelSnappingAnswersAndDecorationsAddNothing) {
  TextGeometrySinkPtr sink(TextGeometrySink::create(nullptr));
  int32_t disabled = 7;
  EXPECT_EQ(sink->IsPixelSnappingDisabled(nullptr, &disabled), kOk);
  EXPECT_EQ(disabled, 0);
  Matrix3x2F m{2, 3, 4, 5, 6, 7};
  EXPECT_EQ(sink->GetCurrentTransform(nullptr, &m), kOk);
  EXPECT_TRUE(m.isIdentity());
  EXPECT_EQ(sink->GetCurrentTransform(nullptr, nullptr), kPointer);
  float ppd = 0;
  EXPECT_EQ(sink->GetPixelsPerDip(nullptr, &ppd), kOk);
  EXPECT_FLOAT_EQ(ppd, 1.0f);
  EXPECT_EQ(sink->DrawUnderline(nullptr, 0, 0, nullptr, nullptr), kOk);
  EXPECT_EQ(sink->DrawStrikethrough(nullptr, 0, 0, nullptr, nullptr), kOk);
  EXPECT_EQ(sink->DrawInlineObject(nullptr, 0, 0, nullptr, 0, 0, nullptr), kOk);
}

TEST(TextGeometrySink, OutlinesRunsAtTheOriginIntoTheOpenPath) {
  auto format = TextFormat::create(u"Arial", 400, 0, kFontStretchNormal, 100.0f);
  auto layout = TextLayout::create(u"T", 1, format.get(), 10000, 10000);
  TextGeometrySinkPtr sink(TextGeometrySink::create(nullptr));

  // Without an open geometry sink the run is refused and nothing is made.
  EXPECT_EQ(layout->draw(nullptr, sink.get(), 0, 0), kFail);
  EXPECT_EQ(sink->pathGeometry(), nullptr);

  // The baseline origin the layout passes (drawn at 300, 400) is not applied.
  ASSERT_TRUE(sink->openPath());
  EXPECT_EQ(layout->draw(nullptr, sink.get(), 300, 400), kOk);
  EXPECT_EQ(sink->DrawGlyphRun(nullptr, 0, 0, MeasuringMode::Natural, nullptr, nullptr, nullptr), kPointer);
  sink->closePath();
  EXPECT_FALSE(sink->pathOpen());
  GeometryPtr path = sink->pathGeometry();
  ASSERT_NE(path, nullptr);
  RectF b = geometryBounds(path, nullptr);
  EXPECT_NEAR(b.bottom, 0.0f, 0.5f);    // the baseline
  EXPECT_NEAR(b.top, -68.8f, 0.5f);     // cap height of Liberation Sans
  EXPECT_GE(b.left, 0.0f);
  EXPECT_LT(b.right, 62.0f);            // within the advance of 'T'

  // A space is an empty outline: a path, but nothing in it.
  auto space = TextLayout::create(u" ", 1, format.get(), 10000, 10000);
  ASSERT_TRUE(sink->openPath());
  EXPECT_EQ(space->draw(nullptr, sink.get(), 0, 0), kOk);
  sink->closePath();
  ASSERT_NE(sink->pathGeometry(), nullptr);
  RectF e = geometryBounds(sink->pathGeometry(), nullptr);
  EXPECT_EQ(e.right - e.left, 0.0f);
}
