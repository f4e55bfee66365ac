// DrawTextPlate on a Cairo image surface: the fill and border of each style
// at the pixels the rules give, and the edge cases of the rounding rules.
//
// The plate is internal to the library, so its sources are compiled in.
#include "render/layers/text_plate.cpp"
#include "render/draw/geometry.cpp"
#include "render/draw/geometry_combine.cpp"
#include "render/draw/geometry_widen.cpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace ostrel::render {
namespace {

enum class Px { None, Fill, Border };

// Owns an image surface and the context drawing on it. A new image surface starts fully
// transparent, so whatever a test reads back was drawn through cr.
struct Surface {
  static constexpr int kW = 200, kH = 120;
  Surface() : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH)), cr(cairo_create(surface)) {}
  ~Surface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Flushes first so that pending drawing is in memory before the bytes are read. Pixels are
  // native-endian 32-bit ARGB, so on a little-endian machine byte 0 is blue, 1 green, 2 red and 3
  // alpha. There is no bounds check: x must stay below kW and y below kH.
  const uint8_t* at(int x, int y) {
    cairo_surface_flush(surface);
    return cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4;
  }
  // Fill is red, border blue, both opaque in the fixture.
  Px kind(int x, int y) {
    const uint8_t* p = at(x, y);
    // Half-covered edge pixels count as None, so probes have to sit clear of antialiased edges. A
    // mix of red and blue also ends up as None, through the last return.
    if (p[3] < 200) return Px::None;
    if (p[2] > 200 && p[0] < 50) return Px::Fill;
    if (p[0] > 200 && p[2] < 50) return Px::Border;
    return Px::None;
  }
  bool empty() {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (at(x, y)[3] != 0) return false;
    return true;
  }
  // Must stay declared before cr: members are initialised in declaration order, and cr is created
  // from surface.
  cairo_surface_t* surface;
  cairo_t* cr;
};

// Box (50, 40)-(150, 80), border 6, radius or slant 10.
TextPlateRecord plate(int32_t style) {
  TextPlateRecord p{};
  p.enabled = 1;
  p.alpha = 1;
  p.fillR = 1;
  p.fillOpacity = 1;
  p.borderB = 1;
  p.borderWidth = 6;
  p.style = style;
  p.radius = 10;
  p.x = 49.6f;  // rounds to 50
  p.y = 40.4f;  // rounds to 40
  p.width = 100;
  p.height = 40;
  return p;
}

struct Probe {
  int x, y;
  Px expected;
};

TEST(TextPlate, StylesPutFillAndBorderWhereTheRulesSay) {
  struct Case {
    const char* name;
    TextPlateRecord record;
    std::vector<Probe> probes;
  };
  // Takes the record by value, so a change reaches this case's copy alone.
  auto with = [](TextPlateRecord p, auto change) {
    change(p);
    return p;
  };
  // In the box case the fill covers x 50 to 149 and the border the six pixels outside it, 44 to 49
  // on the left, which makes 43 the first empty column. In the rounded case, pixel (51, 41) has
  // its centre about 12 from the corner's centre (60, 50), beyond the radius of 10, so it shows
  // border instead of fill.
  const Case cases[] = {
      {"box",
       plate(OSTREL_PLATE_BOX),
       {{100, 60, Px::Fill}, {50, 40, Px::Fill}, {149, 79, Px::Fill}, {47, 60, Px::Border},
        {100, 37, Px::Border}, {152, 60, Px::Border}, {100, 82, Px::Border}, {44, 34, Px::Border},
        {43, 60, Px::None}, {100, 33, Px::None}, {156, 60, Px::None}}},
      {"rounded box",
       plate(OSTREL_PLATE_ROUNDED_BOX),
       {{100, 60, Px::Fill}, {51, 41, Px::Border}, {47, 60, Px::Border}, {45, 35, Px::None},
        {100, 37, Px::Border}}},
      {"bars",
       plate(OSTREL_PLATE_BARS),
       {{100, 60, Px::Fill}, {100, 37, Px::Border}, {100, 82, Px::Border}, {47, 60, Px::None},
        {47, 37, Px::None}, {152, 60, Px::None}}},
      {"slanted",
       plate(OSTREL_PLATE_SLANTED),
       {{100, 60, Px::Fill}, {155, 42, Px::Fill}, {45, 78, Px::Fill}, {165, 42, Px::Border},
        {35, 82, Px::Border}, {100, 37, Px::Border}, {45, 42, Px::Border}, {178, 80, Px::None}, {40, 42, Px::None}}},
      {"brackets",
       plate(OSTREL_PLATE_BRACKETS),
       {{100, 60, Px::Fill}, {26, 60, Px::Border}, {172, 60, Px::Border}, {40, 60, Px::None},
        {160, 60, Px::None}, {100, 37, Px::None}, {100, 82, Px::None}}},
      {"rounded box with radius 0: square box, frame radii bw",
       with(plate(OSTREL_PLATE_ROUNDED_BOX), [](TextPlateRecord& p) { p.radius = 0; }),
       {{50, 40, Px::Fill}, {149, 79, Px::Fill}, {47, 37, Px::Border}, {44, 34, Px::None}}},
      {"slanted with height 0: the outer slant is the radius",
       with(plate(OSTREL_PLATE_SLANTED), [](TextPlateRecord& p) { p.height = 0; }),
       {{163, 35, Px::Border}, {100, 43, Px::Border}, {36, 45, Px::Border}, {167, 35, Px::None},
        {33, 45, Px::None}}},
      {"border 0.4 rounds to none",
       with(plate(OSTREL_PLATE_BOX), [](TextPlateRecord& p) { p.borderWidth = 0.4f; }),
       {{100, 60, Px::Fill}, {49, 60, Px::None}, {100, 39, Px::None}}},
      {"fill opacity 0: the border alone",
       with(plate(OSTREL_PLATE_BOX), [](TextPlateRecord& p) { p.fillOpacity = 0; }),
       {{100, 60, Px::None}, {47, 60, Px::Border}}},
  };
  for (const Case& c : cases) {
    // The cases share one EXPECT_EQ, so the name is what tells a failure's case apart.
    SCOPED_TRACE(c.name);
    Surface s;
    DrawTextPlate(s.cr, c.record);
    for (const Probe& p : c.probes)
      EXPECT_EQ(s.kind(p.x, p.y), p.expected) << "at " << p.x << "," << p.y;
  }
}

TEST(TextPlate, DrawsNothingWhenDisabledOrOfUnknownStyle) {
  for (TextPlateRecord p : {plate(7), plate(-1), plate(5)}) {
    Surface s;
    DrawTextPlate(s.cr, p);
    EXPECT_TRUE(s.empty()) << p.style;
  }
  TextPlateRecord off = plate(OSTREL_PLATE_BOX);
  off.enabled = 0;
  Surface s;
  DrawTextPlate(s.cr, off);
  // A null context has to be accepted without a crash; this call cannot reach s, so the check
  // below speaks for the disabled plate.
  DrawTextPlate(nullptr, plate(OSTREL_PLATE_BOX));
  EXPECT_TRUE(s.empty());
}

TEST(TextPlate, AlphaScalesFillTwiceAndBorderOnce) {
  TextPlateRecord p = plate(OSTREL_PLATE_BOX);
  p.alpha = 0.5f;
  p.fillOpacity = 0.5f;
  Surface s;
  DrawTextPlate(s.cr, p);
  // Alpha is read directly because kind() reports anything under 200 as None. Fill: 0.25 x 255 =
  // 63.75; border: 0.5 x 255 = 127.5.
  EXPECT_NEAR(s.at(100, 60)[3], 64, 1);  // 0.5 x 0.5
  EXPECT_NEAR(s.at(47, 60)[3], 128, 1);  // 0.5
}

TEST(TextPlate, FollowsTheContextMatrixAndLeavesIt) {
  Surface s;
  cairo_translate(s.cr, 20, 10);
  // Green appears in neither plate colour, so finding it again at the end shows that the caller's
  // source survived the drawing.
  cairo_set_source_rgb(s.cr, 0, 1, 0);
  DrawTextPlate(s.cr, plate(OSTREL_PLATE_BOX));
  // The box case's probes (100, 60) and (47, 60), moved by the translation of (20, 10).
  EXPECT_EQ(s.kind(120, 70), Px::Fill);
  EXPECT_EQ(s.kind(67, 70), Px::Border);
  cairo_matrix_t m;
  cairo_get_matrix(s.cr, &m);
  EXPECT_EQ(m.x0, 20);
  double r, g, b, a;
  cairo_pattern_get_rgba(cairo_get_source(s.cr), &r, &g, &b, &a);
  EXPECT_EQ(g, 1);
}

TEST(TextPlate, BadNumbersNeverCrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (int style = 0; style <= 4; ++style) {
    for (float bad : {nan, inf, -inf, 1e30f, -1e30f}) {
      for (int field = 0; field < 6; ++field) {
        TextPlateRecord p = plate(style);
        // The loop bound of 6 must match this list. The record is rebuilt on each pass, so one
        // field at a time is bad.
        float* targets[] = {&p.x, &p.width, &p.height, &p.borderWidth, &p.radius, &p.fillR};
        *targets[field] = bad;
        Surface s;
        DrawTextPlate(s.cr, p);
        // Cairo errors are sticky: once a call fails, the context keeps that status, so one check
        // after drawing covers every step in it.
        EXPECT_EQ(cairo_status(s.cr), CAIRO_STATUS_SUCCESS);
      }
    }
  }
}

}  // namespace
}  // namespace ostrel::render
