// TextOutlineBuilder: glyph runs turned into a path geometry at the origin.
//
// The library exports none of these, so their sources are compiled into this
// test directly.
#include "render/layers/text_outline_builder.cpp"
#include "render/draw/geometry.cpp"
#include "render/draw/text_fonts.cpp"
#include "render/draw/text_format.cpp"
#include "render/draw/text_glyph_outline.cpp"
#include "render/draw/text_layout.cpp"

#include <gtest/gtest.h>

using namespace ostrel::render;

TEST(TextOutlineBuilder, OutlinesRunsAtTheOriginIntoTheOpenPath) {
  auto format = TextFormat::create(u"Arial", 400, 0, kFontStretchNormal, 100.0f);
  auto layout = TextLayout::create(u"T", 1, format.get(), 10000, 10000);
  TextOutlineBuilder outline;

  // Without an open path the run is refused and nothing is made.
  EXPECT_EQ(layout->forEachGlyphRun(&outline, 0, 0), TextResult::Failed);
  EXPECT_EQ(outline.pathGeometry(), nullptr);

  // The baseline origin the layout passes (drawn at 300, 400) is not applied.
  ASSERT_TRUE(outline.openPath());
  EXPECT_EQ(layout->forEachGlyphRun(&outline, 300, 400), TextResult::Ok);
  const GlyphRun fontless{nullptr, 100.0f, 0, nullptr, nullptr, nullptr, false, 0};
  EXPECT_EQ(outline.glyphRun(0, 0, fontless, GlyphRunText{u"", 0, 0}), TextResult::NullArgument);
  outline.closePath();
  EXPECT_FALSE(outline.pathOpen());
  GeometryPtr path = outline.pathGeometry();
  ASSERT_NE(path, nullptr);
  Rect b = geometryBounds(path, nullptr);
  EXPECT_NEAR(b.bottom, 0.0f, 0.5f);    // the baseline
  EXPECT_NEAR(b.top, -68.8f, 0.5f);     // cap height of Liberation Sans
  EXPECT_GE(b.left, 0.0f);
  EXPECT_LT(b.right, 62.0f);            // within the advance of 'T'

  // A space is an empty outline: a path, but nothing in it.
  auto space = TextLayout::create(u" ", 1, format.get(), 10000, 10000);
  ASSERT_TRUE(outline.openPath());
  EXPECT_EQ(outline.pathGeometry(), nullptr);  // opening dropped the last path
  EXPECT_EQ(space->forEachGlyphRun(&outline, 0, 0), TextResult::Ok);
  outline.closePath();
  ASSERT_NE(outline.pathGeometry(), nullptr);
  Rect e = geometryBounds(outline.pathGeometry(), nullptr);
  EXPECT_EQ(e.right - e.left, 0.0f);

  // Closing without an open path keeps the last geometry.
  outline.closePath();
  EXPECT_NE(outline.pathGeometry(), nullptr);
}
