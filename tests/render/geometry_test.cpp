// Geometries, combination, widening and filling, checked by exact areas of
// the resulting polygons and by pixels of a Cairo image surface.
//
// The library exports none of these, so their sources are compiled into this
// test directly.
#include "render/draw/geometry.cpp"
#include "render/draw/geometry_combine.cpp"
#include "render/draw/geometry_widen.cpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace ostrel::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Shoelace sum over the flattened points. The figures' signed areas are added before the absolute
// value is taken, so a hole is subtracted only when it runs against its outer figure; nested
// figures of one direction add up. A null geometry gives -1, which cannot pass for an area of
// zero.
double areaOf(const GeometryPtr& g, float tol = 0.01f) {
  if (!g) return -1;
  FlatGeometry flat = flatten(*g, Affine{}, tol);
  double a = 0;
  for (const FlatFigure& f : flat.figures) {
    for (size_t i = 0, n = f.points.size(); i < n; ++i) {
      const PointD& u = f.points[i];
      // The modulo joins the last point back to the first, so a figure need not repeat its start.
      const PointD& v = f.points[(i + 1) % n];
      a += u.x * v.y - v.x * u.y;
    }
  }
  return std::fabs(a / 2);
}

// A surface that starts transparent, with an opaque red source, so after one fill a pixel's alpha
// is the coverage it received.
struct Canvas {
  static constexpr int kSize = 200;
  Canvas() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 1, 0, 0, 1);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Alpha 0-255 of the pixel (x, y).
  int alpha(int x, int y) {
    // Cairo may still hold pending drawing, so the flush has to come before the pixel memory is
    // read.
    cairo_surface_flush(surface);
    const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    // ARGB32 pixels are native-endian words with alpha in the top byte, which is byte 3 on a
    // little-endian machine.
    return row[x * 4 + 3];
  }
  // Counts even a faint antialiased touch: 0 means that nothing was drawn, but a full count does
  // not mean full opacity.
  int paintedCount() {
    int n = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) n += alpha(x, y) > 0;
    return n;
  }
  cairo_surface_t* surface;
  cairo_t* cr;
};

GeometryPtr rect(float l, float t, float r, float b) { return createRectangleGeometry({l, t, r, b}); }

TEST(Geometry, AreasOfThePrimitives) {
  // A corner of radius 10 loses its 10 x 10 square less a quarter disc, 100 - 78.5 = 21.5, so the
  // rounded rectangle has about 4914. Radii of 80 clamp to 50 and 25, which leaves a plain
  // ellipse.
  struct Case {
    const char* name;
    GeometryPtr geometry;
    double area;
  } cases[] = {
      {"rectangle", rect(10, 20, 110, 70), 5000},
      {"rounded rectangle", createRoundedRectangleGeometry({0, 0, 100, 50}, 10, 10),
       5000 - 4 * (100 - kPi * 25)},
      {"radii clamped to half the sides", createRoundedRectangleGeometry({0, 0, 100, 50}, 80, 80),
       kPi * 50 * 25},
      {"ellipse", createEllipseGeometry({50, 50}, 40, 20), kPi * 40 * 20},
      {"rotated rectangle",
       createTransformedGeometry(rect(0, 0, 100, 50), Affine::rotation(30, {50, 25})), 5000},
      {"scaled ellipse",
       createTransformedGeometry(createEllipseGeometry({0, 0}, 10, 10), Affine::scale(3, 2, {0, 0})),
       kPi * 30 * 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The allowance is 0.2% of the area. For the 40 by 20 ellipse that is about 5, while chords
    // within 0.01 of its outline, some 194 long, lose less than 2.
    EXPECT_NEAR(areaOf(c.geometry), c.area, c.area * 2e-3);
  }
}

TEST(Geometry, RotationTurnsClockwiseOnScreen) {
  // +x turned by 90 degrees points down (y grows downward).
  Point p = Affine::rotation(90, {0, 0}).transformPoint({10, 0});
  EXPECT_NEAR(p.x, 0, 1e-5);
  EXPECT_NEAR(p.y, 10, 1e-5);
  Affine m = Affine::rotation(90, {5, 5}) * Affine::scale(2, 2, {5, 5});
  // The offset (10, 0) from the shared centre doubles to (20, 0) and turns to (0, 20), giving (5,
  // 25). A uniform scale and a turn about one centre commute, so this holds for either order of
  // the product.
  Point q = m.transformPoint({15, 5});
  EXPECT_NEAR(q.x, 5, 1e-4);
  EXPECT_NEAR(q.y, 25, 1e-4);
  // The centre (50, 10) stays put while the half extents 50 and 10 swap axes: x spans 50 -+ 10 and
  // y spans 10 -+ 50.
  Rect b = geometryBounds(createTransformedGeometry(rect(0, 0, 100, 20), Affine::rotation(90, {50, 10})),
                           nullptr);
  EXPECT_NEAR(b.left, 40, 1e-3);
  EXPECT_NEAR(b.right, 60, 1e-3);
  EXPECT_NEAR(b.top, -40, 1e-3);
  EXPECT_NEAR(b.bottom, 60, 1e-3);
}

TEST(Geometry, CombineModes) {
  GeometryPtr a = rect(0, 0, 100, 100), b = rect(50, 50, 150, 150);
  // Each square has 10000 and they share 50 x 50 = 2500: union 20000 - 2500, xor 20000 - 2 x 2500,
  // exclude 10000 - 2500. The edges are straight, so flattening costs nothing and 0.01 is enough.
  struct Case {
    CombineMode mode;
    double area;
  } cases[] = {
      {CombineMode::Union, 17500},
      {CombineMode::Intersect, 2500},
      {CombineMode::Xor, 15000},
      {CombineMode::Exclude, 7500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    EXPECT_NEAR(areaOf(combineWithGeometry(a, b, c.mode, nullptr, 0.25f)), c.area, 0.01);
  }
  // The input transform moves the second operand only.
  Affine move = Affine::translation(-50, -50);
  // The move lays b exactly over a, so nothing remains; moving both would still leave 7500. The
  // result must be an empty geometry, not null, since areaOf turns null into -1.
  EXPECT_NEAR(areaOf(combineWithGeometry(a, b, CombineMode::Exclude, &move, 0.25f)), 0, 0.01);
}

TEST(Geometry, RingIsEllipseMinusInnerEllipse) {
  GeometryPtr ring = combineWithGeometry(createEllipseGeometry({100, 100}, 80, 60),
                                         createEllipseGeometry({100, 100}, 50, 30), CombineMode::Exclude,
                                         nullptr, 0.25f);
  // Flattened at 0.25: the polygons lie inside the curves by at most that.
  EXPECT_NEAR(areaOf(ring), kPi * (80 * 60 - 50 * 30), 0.25 * 2 * kPi * 80);
  Canvas canvas;
  fillGeometry(canvas.cr, ring);
  EXPECT_EQ(canvas.alpha(100, 100), 0);    // the hole
  EXPECT_EQ(canvas.alpha(165, 100), 255);  // between the radii
  EXPECT_EQ(canvas.alpha(185, 100), 0);    // outside
}

TEST(Geometry, FillModesOfPaths) {
  for (FillMode mode : {FillMode::Alternate, FillMode::Winding}) {
    PathBuilder b;
    b.setFillMode(mode);
    const Point outer[] = {{10, 10}, {190, 10}, {190, 190}, {10, 190}};
    const Point inner[] = {{60, 60}, {140, 60}, {140, 140}, {60, 140}};  // same direction
    b.beginFigure(outer[0]);
    b.addLines(outer + 1, 3);
    b.endFigure();
    b.beginFigure(inner[0]);
    b.addLines(inner + 1, 3);
    b.endFigure();
    GeometryPtr g = b.close();
    ASSERT_TRUE(g);
    Canvas canvas;
    fillGeometry(canvas.cr, g);
    // The centre lies inside both squares. They run the same way, so its winding number is 2 and
    // Winding fills it, while Alternate sees an even count and leaves a hole.
    EXPECT_EQ(canvas.alpha(100, 100), mode == FillMode::Winding ? 255 : 0);
    EXPECT_EQ(canvas.alpha(30, 30), 255);
    // Union of the same path keeps the reading of its own fill mode.
    double area = areaOf(combineWithGeometry(g, rect(0, 0, 0, 0), CombineMode::Union, nullptr, 0.25f));
    // Measured directly, the path would give 32400 + 6400 in both modes, because areaOf ignores
    // the fill mode. The union resolves the overlap first, giving 32400 or 26000.
    EXPECT_NEAR(area, mode == FillMode::Winding ? 180 * 180 : 180 * 180 - 80 * 80, 0.01);
  }
}

// A misplaced call reports nothing itself; the mistake shows when close() returns null.
TEST(Geometry, PathBuilderRefusesCallsOutOfOrder) {
  {
    PathBuilder b;
    b.addLine({1, 1});
    EXPECT_FALSE(b.close());
  }
  {
    PathBuilder b;
    b.beginFigure({0, 0});
    b.addLine({1, 1});
    EXPECT_FALSE(b.close());  // figure never ended
  }
  {
    PathBuilder b;
    b.beginFigure({0, 0});
    b.addLine({10, 0});
    b.addBezier({10, 10}, {0, 10}, {0, 0});
    b.endFigure();
    GeometryPtr g = b.close();
    ASSERT_TRUE(g);
    EXPECT_FALSE(b.close());  // a builder closes once
    // The Bezier bulges to y = 7.5 at its middle.
    Rect bounds = geometryBounds(g, nullptr);
    // At the middle both control points weigh 3/8, so y is 2 x 3/8 x 10 = 7.5. Bounds taken from
    // the control points would give 10 and fail.
    EXPECT_NEAR(bounds.bottom, 7.5, 0.1);
  }
}

TEST(Geometry, WidenClosedFiguresByJoin) {
  GeometryPtr box = rect(0, 0, 100, 50);
  const double miter = 120.0 * 70 - 80 * 30;  // 20 wide, 10 each side
  // The miter band has 8400 - 2400 = 6000. Bevel cuts half of each outer 10 x 10 corner, leaving
  // 5800; round leaves about 5914. The round allowance of about 11.7 still tells the three apart.
  struct Case {
    LineJoin join;
    double area;
  } cases[] = {
      {LineJoin::Miter, miter},
      {LineJoin::MiterOrBevel, miter},
      {LineJoin::Bevel, miter - 4 * 50},
      {LineJoin::Round, miter - 4 * (100 - kPi * 100 / 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.join));
    StrokeStyle style;
    style.lineJoin = c.join;
    GeometryPtr w = widen(box, 20, &style, nullptr, 0.25f);
    // Round corners are flattened at 0.25: chords cut about 2/3 x 0.25 x
    // arc length off each.
    EXPECT_NEAR(areaOf(w), c.area, c.join == LineJoin::Round ? 4 * 0.17 * kPi * 5 + 1 : 0.01);
  }
}

TEST(Geometry, OutsideStrokeIsWidenMinusOutline) {
  GeometryPtr circle = createEllipseGeometry({100, 100}, 50, 50);
  // The stroke of width 20 covers radii 40 to 60, and excluding the disc of radius 50 leaves 50 to
  // 60. The probe at radius 45 therefore falls in the half that is cut away.
  GeometryPtr ringStroke =
      combineWithGeometry(widen(circle, 20, nullptr, nullptr, 0.25f), circle, CombineMode::Exclude, nullptr, 0.25f);
  EXPECT_NEAR(areaOf(ringStroke), kPi * (60 * 60 - 50 * 50), 0.25 * 2 * kPi * 60);
  Canvas canvas;
  fillGeometry(canvas.cr, ringStroke);
  EXPECT_EQ(canvas.alpha(100, 100), 0);
  EXPECT_EQ(canvas.alpha(145, 100), 0);
  EXPECT_EQ(canvas.alpha(155, 100), 255);
  EXPECT_EQ(canvas.alpha(100, 44), 255);
  EXPECT_EQ(canvas.alpha(100, 38), 0);
}

TEST(Geometry, MiterLimitCutsOrBevelsSharpCorners) {
  // A needle-sharp triangle: its left tip's miter would reach far out.
  const Point tri[] = {{0, 100}, {200, 90}, {200, 110}};
  GeometryPtr g = createPolygonGeometry(tri, 3);
  // The tip's half angle has a tangent of 10 / 200, so a full miter would reach about 100, or 20
  // half widths of 5. Limits 10 and 4 both cut it, at 50 and 20.
  struct Case {
    LineJoin join;
    float limit;
    float expectedLeft;
  } cases[] = {
      {LineJoin::Miter, 10, -50},      // cut square at 10 half widths
      {LineJoin::Miter, 4, -20},
      {LineJoin::MiterOrBevel, 10, -0.25},  // bevelled: the edges' normals
      {LineJoin::Bevel, 10, -0.25},         // are almost vertical there
      {LineJoin::Round, 10, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.join));
    StrokeStyle style;
    style.lineJoin = c.join;
    style.miterLimit = c.limit;
    Rect b = geometryBounds(widen(g, 10, &style, nullptr, 0.25f), nullptr);
    EXPECT_NEAR(b.left, c.expectedLeft, 0.3);
  }
}

TEST(Geometry, WidenOpenFiguresByCap) {
  PathBuilder b;
  b.beginFigure({0, 0}, FigureBegin::Hollow);
  b.addLine({100, 0});
  b.endFigure(FigureEnd::Open);
  GeometryPtr line = b.close();
  // The bare band is 100 x 10. Two square caps add 5 x 10 each, two triangles 25 each, and two
  // half discs of radius 5 make one disc, about 78.5. All but the flat cap reach 5 past the end.
  struct Case {
    CapStyle cap;
    double area;
    float left;
  } cases[] = {
      {CapStyle::Flat, 1000, 0},
      {CapStyle::Square, 1100, -5},
      {CapStyle::Triangle, 1050, -5},
      {CapStyle::Round, 1000 + kPi * 25, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.cap));
    StrokeStyle style;
    style.startCap = style.endCap = c.cap;
    GeometryPtr w = widen(line, 10, &style, nullptr, 0.25f);
    // Round caps are flattened at 0.25 like every result.
    EXPECT_NEAR(areaOf(w), c.area, c.cap == CapStyle::Round ? 2 * 0.17 * kPi * 5 + 1 : 0.01);
    EXPECT_NEAR(geometryBounds(w, nullptr).left, c.left, 0.25);
  }
  // A hollow figure is widened but never filled itself.
  Canvas canvas;
  fillGeometry(canvas.cr, line);
  EXPECT_EQ(canvas.paintedCount(), 0);
}

TEST(Geometry, FillCoversPixelsByTheCurrentMatrix) {
  Canvas canvas;
  cairo_translate(canvas.cr, 100, 100);
  cairo_rotate(canvas.cr, kPi / 2);
  fillGeometry(canvas.cr, rect(-50, -10, 50, 10));
  // The point (40, 0) in user space turns to (0, 40) and moves to (100, 140). The rectangle covers
  // x 90 to 110 and y 50 to 150 on the surface.
  EXPECT_EQ(canvas.alpha(100, 140), 255);  // along the rotated long side
  EXPECT_EQ(canvas.alpha(140, 100), 0);
  cairo_matrix_t m;
  cairo_get_matrix(canvas.cr, &m);
  EXPECT_DOUBLE_EQ(m.x0, 100);  // the context's matrix is left as it was
}

TEST(Geometry, BadNumbersDrawNothingOrStayBounded) {
  Canvas canvas;
  fillGeometry(canvas.cr, rect(kNaN, 0, 100, 100));
  fillGeometry(canvas.cr, createEllipseGeometry({100, 100}, kInf, 10));
  fillGeometry(canvas.cr, createTransformedGeometry(rect(0, 0, 10, 10), Affine::scale(kNaN, 1, {0, 0})));
  // One count serves all three fills above, since any of them drawing would leave paint behind.
  EXPECT_EQ(canvas.paintedCount(), 0);
  EXPECT_FALSE(combineWithGeometry(rect(0, 0, 10, 10), rect(kNaN, 0, 1, 1), CombineMode::Union, nullptr, 0.25f));
  EXPECT_FALSE(widen(rect(0, 0, 10, 10), kNaN, nullptr, nullptr, 0.25f));
  EXPECT_FALSE(combineWithGeometry(nullptr, rect(0, 0, 1, 1), CombineMode::Union, nullptr, 0.25f));

  // Huge but finite sizes finish (the test's time limit catches a hang) and
  // still cover what they cover.
  fillGeometry(canvas.cr, createEllipseGeometry({100, 100}, 1e30f, 1e30f));
  EXPECT_EQ(canvas.paintedCount(), Canvas::kSize * Canvas::kSize);
  // A fresh canvas is needed, as the other is already fully painted and would pass even if this
  // fill drew nothing.
  Canvas rotated;
  fillGeometry(rotated.cr, createTransformedGeometry(rect(-1e12f, -1e12f, 1e12f, 1e12f),
                                                     Affine::rotation(33, {100, 100})));
  EXPECT_EQ(rotated.paintedCount(), Canvas::kSize * Canvas::kSize);
  // Keeping chords within 0.25 of a circle of radius 1e20 would take about 4e10 of them, so
  // finishing depends on a bound besides the tolerance. Only a non-null result is asked for, not
  // its area.
  GeometryPtr hugeRing = combineWithGeometry(createEllipseGeometry({0, 0}, 1e20f, 1e20f),
                                             createEllipseGeometry({0, 0}, 1e19f, 1e19f), CombineMode::Exclude,
                                             nullptr, 0.25f);
  EXPECT_TRUE(hugeRing);
  EXPECT_TRUE(widen(createEllipseGeometry({0, 0}, 1e20f, 1e20f), 1e20f, nullptr, nullptr, 0.25f));
}

}  // namespace
}  // namespace ostrel::render
