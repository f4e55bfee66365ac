// DrawShapeFrame through the exports: pixels inside and outside each kind at
// the places its rules give, read back with GetFramePixels.
//
// Fixture colours: fill red, stroke blue, both opaque unless a case says
// otherwise, on a transparent canvas. The default box is 200 x 100 about
// (200, 150), i.e. (100, 100)-(300, 200), with a 10 px outside stroke.
#include <ostrel/render.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "render_canvas.h"

namespace {

using ostrel::test::Bgra;
using ostrel::test::CanvasPixels;

// The canvas is wide enough for the tail probes at x 500 and 650 and the second shape at x 600.
// Every read-back and pixel loop below relies on these two sizes.
constexpr int kW = 800, kH = 300;

// One DrawShapeFrame call with defaults, so a test sets only what it is about. The params change
// meaning with the kind: param1 is the corner radius of a rectangle, the head length of an arrow,
// the point count of a star and the thickness of a ring.
struct Shape {
  int32_t kind = OSTREL_SHAPE_RECTANGLE;
  float fillR = 1, fillG = 0, fillB = 0, fillA = 1;
  // There is no stroke alpha here because the export takes none; the stroke is drawn with the
  // opacity as its alpha.
  float strokeR = 0, strokeG = 0, strokeB = 1;
  float strokeWidth = 10;
  int32_t lineJoin = OSTREL_LINE_JOIN_MITER;
  float centerX = 200, centerY = 150, width = 200, height = 100;
  float rotation = 0, scale = 1, opacity = 1;
  float param1 = 0, param2 = 0, param3 = 0;
  int32_t seed = 0;

  // Paints only between BeginFrame and EndFrame; the closed-frame test calls it outside them on
  // purpose.
  void draw() const {
    DrawShapeFrame(0x5EED, kind, fillR, fillG, fillB, fillA, strokeR, strokeG, strokeB, strokeWidth,
                   lineJoin, centerX, centerY, width, height, rotation, scale, opacity, param1, param2,
                   param3, seed);
  }
};

// No probe expects Other, so a probe that lands on a blended edge pixel fails instead of passing
// by luck.
enum class Px { None, Fill, Stroke, Other };

const char* name(Px p) {
  switch (p) {
    case Px::None: return "none";
    case Px::Fill: return "fill";
    case Px::Stroke: return "stroke";
    case Px::Other: break;
  }
  return "other";
}

// Works on premultiplied channels and accepts only nearly opaque, nearly pure colours. A red fill
// at half alpha reads about r 128, a 128 and comes out as Other, which is why the opacity test
// compares raw channels instead.
Px classify(Bgra p) {
  if (p.a == 0) return Px::None;
  if (p.a > 240 && p.r > 240 && p.b < 15 && p.g < 15) return Px::Fill;
  if (p.a > 240 && p.b > 240 && p.r < 15 && p.g < 15) return Px::Stroke;
  return Px::Other;  // an edge pixel or a blend
}

// Coordinates are pixel indices: pixel 99 spans 99 to 100, so it is the first one left of a box
// edge at x 100, and pixel 100 is the first one inside.
struct Probe {
  int x, y;
  Px expected;
};

class ShapeLayer : public ::testing::Test {
 protected:
  // Each test gets a fresh engine. Releasing first drops one that earlier code may have left
  // running, and the size must be set before the first frame.
  void SetUp() override {
    ReleaseRenderEngine();
    ASSERT_EQ(InitRenderEngine(), 0);
    ASSERT_EQ(SetCanvasSize(kW, kH), 0);
  }
  void TearDown() override {
    // Closes a frame that a test stopped by a failed assertion could leave open. The result is
    // ignored because normally no frame is open here.
    EndFrame();
    ReleaseRenderEngine();
  }

  // Draws the shapes in order within one frame on a transparent canvas, so alpha 0 means
  // untouched. The read-back comes after EndFrame, once the frame is complete.
  static CanvasPixels render(const std::vector<Shape>& shapes) {
    BeginFrame(0, 0, 0, 0);
    for (const Shape& s : shapes) s.draw();
    // EXPECT, not ASSERT: the ASSERT macros return without a value and so compile only in void
    // functions.
    EXPECT_EQ(EndFrame(), 0);
    CanvasPixels pixels(kW, kH);
    EXPECT_EQ(pixels.result(), 0);
    return pixels;
  }
  // The vector type is spelled out to reach the overload above; a bare {s} would match this
  // overload again and recurse.
  static CanvasPixels render(const Shape& s) { return render(std::vector<Shape>{s}); }

  // Counts by alpha alone, so faint edge pixels and black paint count too.
  static int paintedCount(const CanvasPixels& c) {
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) n += c.at(x, y).a != 0;
    return n;
  }
};

// Takes the shape by value, so the caller's base stays unchanged. The plain function pointer
// accepts only lambdas that capture nothing.
Shape with(Shape s, void (*change)(Shape&)) {
  change(s);
  return s;
}

TEST_F(ShapeLayer, KindsPaintFillAndOutsideStrokeWhereTheRulesSay) {
  struct Case {
    const char* name;
    Shape shape;
    std::vector<Probe> probes;
  };
  const Shape base;
  // Numbers behind the corner probes: the 10 px stroke covers x 90 to 99, so 89 is empty. A bevel
  // cuts the corner along x + y = 190, leaving (93, 93) out and (97, 97) in. A round join reaches
  // 10 px from (100, 100): the centre of pixel (94, 94) is 7.8 px away, that of (91, 91) 12.0 px.
  // For radius 30 the same distances are taken from (130, 130).
  const Case cases[] = {
      {"rectangle: the stroke lies wholly outside the fill",
       base,
       {{100, 150, Px::Fill}, {299, 199, Px::Fill}, {99, 150, Px::Stroke}, {90, 150, Px::Stroke},
        {89, 150, Px::None}, {200, 95, Px::Stroke}, {200, 205, Px::Stroke}, {92, 92, Px::Stroke},
        {85, 85, Px::None}}},
      {"rectangle with radius 0.4 rounds to square corners",
       with(base, [](Shape& s) { s.param1 = 0.4f; }),
       {{100, 100, Px::Fill}, {299, 100, Px::Fill}, {91, 91, Px::Stroke}}},
      {"rounded rectangle",
       with(base, [](Shape& s) { s.param1 = 30; }),
       {{100, 100, Px::None}, {104, 104, Px::Stroke}, {110, 110, Px::Fill}, {95, 95, Px::None},
        {95, 150, Px::Stroke}}},
      {"bevel join",
       with(base, [](Shape& s) { s.lineJoin = OSTREL_LINE_JOIN_BEVEL; }),
       {{93, 93, Px::None}, {97, 97, Px::Stroke}}},
      {"round join",
       with(base, [](Shape& s) { s.lineJoin = OSTREL_LINE_JOIN_ROUND; }),
       {{94, 94, Px::Stroke}, {91, 91, Px::None}}},
      {"ellipse",
       with(base, [](Shape& s) { s.kind = OSTREL_SHAPE_ELLIPSE; }),
       {{200, 150, Px::Fill}, {298, 150, Px::Fill}, {304, 150, Px::Stroke}, {312, 150, Px::None},
        {200, 95, Px::Stroke}, {200, 88, Px::None}, {105, 105, Px::None}}},
      {"triangle: points at -90, 30 and 150 degrees of the inscribed ellipse",
       with(base, [](Shape& s) { s.kind = OSTREL_SHAPE_TRIANGLE; }),
       {{200, 150, Px::Fill}, {200, 173, Px::Fill}, {200, 180, Px::Stroke}, {200, 188, Px::None},
        {200, 97, Px::Stroke}, {278, 170, Px::Fill}, {122, 170, Px::Fill}, {120, 120, Px::None}}},
      {"arrow: shaft and head",
       with(base, [](Shape& s) {
         // A head 60 long puts the neck at x 300 - 60 = 240, and a shaft 40 thick spans y 130 to
         // 170. Its stroke ends at y 120, so (150, 115) is empty while (250, 110) lies in the
         // head.
         s.kind = OSTREL_SHAPE_ARROW;
         s.param1 = 60;
         s.param2 = 40;
       }),
       {{150, 150, Px::Fill}, {150, 125, Px::Stroke}, {150, 115, Px::None}, {250, 110, Px::Fill},
        {298, 150, Px::Fill}, {101, 131, Px::Fill}, {101, 128, Px::Stroke}}},
      {"arrow head longer than the box: neck at the left edge, no shaft",
       with(base, [](Shape& s) {
         // The head length is cut to the box width of 200, so the neck sits at x 100. (150, 115),
         // empty beside the shaft in the case before, now lies inside the head.
         s.kind = OSTREL_SHAPE_ARROW;
         s.param1 = 300;
         s.param2 = 40;
       }),
       {{150, 115, Px::Fill}, {102, 105, Px::Fill}, {95, 150, Px::Stroke}, {290, 150, Px::Fill}}},
      {"star with 2 points draws 3",
       with(base, [](Shape& s) {
         // Three points put tips at (200, 100) and near (287, 175) and (113, 175), with a lower
         // edge at y 175. Two points would put a tip at (200, 200) and paint (200, 185), which
         // must stay empty.
         s.kind = OSTREL_SHAPE_STAR;
         s.param1 = 2;
         s.param2 = 50;
         s.strokeWidth = 0;
       }),
       {{270, 170, Px::Fill}, {129, 170, Px::Fill}, {200, 110, Px::Fill}, {200, 185, Px::None}}},
      {"star inner radius 0 percent: ratio 0.1",
       with(base, [](Shape& s) {
         // Pixel (229, 129) lies towards the inner corner between the top and right tips, at about
         // half the outer radius. A ratio of 0.1 leaves it out; the next case probes the same
         // pixel with 0.9, which takes it in.
         s.kind = OSTREL_SHAPE_STAR;
         s.param1 = 5;
         s.param2 = 0;
         s.strokeWidth = 0;
       }),
       {{229, 129, Px::None}, {200, 150, Px::Fill}}},
      {"star inner radius 100 percent: ratio 0.9",
       with(base, [](Shape& s) {
         s.kind = OSTREL_SHAPE_STAR;
         s.param1 = 5;
         s.param2 = 100;
         s.strokeWidth = 0;
       }),
       {{229, 129, Px::Fill}}},
      {"ring: the stroke runs outside and inside the hole",
       with(base, [](Shape& s) {
         // Thickness 20 leaves a hole with half sizes 80 x 30, so its top is at y 120. The inner
         // stroke covers y 120 to 129 there, hence stroke at 125 and nothing at the centre.
         s.kind = OSTREL_SHAPE_RING;
         s.param1 = 20;
       }),
       {{200, 150, Px::None}, {200, 110, Px::Fill}, {290, 150, Px::Fill}, {200, 125, Px::Stroke},
        {200, 95, Px::Stroke}}},
      {"ring thicker than both half sizes: a full ellipse",
       with(base, [](Shape& s) {
         // 120 exceeds both half sizes, 100 and 50, so no hole is left and (200, 125), stroke in
         // the case before, is fill.
         s.kind = OSTREL_SHAPE_RING;
         s.param1 = 120;
       }),
       {{200, 150, Px::Fill}, {200, 125, Px::Fill}, {304, 150, Px::Stroke}}},
      {"cross along both diagonals",
       with(base, [](Shape& s) {
         // The bars follow the box diagonals, slope 1/2, not the axes. (200, 120) is about 27 px
         // from either centre line, beyond the 10 px half thickness plus the 10 px stroke.
         s.kind = OSTREL_SHAPE_CROSS;
         s.param1 = 20;
       }),
       {{200, 150, Px::Fill}, {150, 125, Px::Fill}, {250, 175, Px::Fill}, {150, 175, Px::Fill},
        {250, 125, Px::Fill}, {200, 120, Px::None}, {200, 180, Px::None}, {120, 150, Px::None}}},
      {"balloon, tail up: tip 50 px above the top edge",
       with(base, [](Shape& s) { s.kind = OSTREL_SHAPE_BALLOON; }),
       {{200, 150, Px::Fill}, {200, 60, Px::Fill}, {200, 40, Px::Stroke}, {200, 15, Px::None},
        {230, 60, Px::None}, {101, 150, Px::Fill}, {95, 150, Px::Stroke}, {500, 104, Px::None}}},
      {"balloon, tail tilted 90 degrees: 500 px long, sideways",
       with(base, [](Shape& s) {
         // (200, 60), filled while the tail points up, must now be empty, and the tail shows far
         // to the right of the box instead.
         s.kind = OSTREL_SHAPE_BALLOON;
         s.param2 = 90;
       }),
       {{200, 60, Px::None}, {500, 110, Px::Stroke}, {500, 98, Px::Stroke}, {650, 106, Px::Stroke},
        {500, 130, Px::None}}},
      {"balloon, tail to the right side",
       with(base, [](Shape& s) {
         // The tail leaves the right edge at x 300 and is 50 px long, so its tip is at x 350: 345
         // is still fill and 360 is the stroke's mitre beyond the tip.
         s.kind = OSTREL_SHAPE_BALLOON;
         s.param1 = 90;
       }),
       {{345, 150, Px::Fill}, {360, 150, Px::Stroke}, {200, 60, Px::None}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A frame per case, so no shape can cover up a fault in another.
    CanvasPixels pixels = render(c.shape);
    for (const Probe& p : c.probes) {
      Px got = classify(pixels.at(p.x, p.y));
      EXPECT_EQ(got, p.expected) << "at (" << p.x << ", " << p.y << "): " << name(got) << " "
                                 << pixels.at(p.x, p.y) << ", expected " << name(p.expected);
    }
  }
}

TEST_F(ShapeLayer, RotationAndScaleTurnAboutTheRoundedCentre) {
  Shape s;
  s.centerX = 199.6f;  // rounds to 200
  s.rotation = 90;
  s.scale = 0.5f;
  // With a stroke, the empty probes at x 172 and y 95 would fall on it, even at half width.
  s.strokeWidth = 0;
  CanvasPixels pixels = render(s);
  // 200 x 100 turned upright and halved: (175, 100)-(225, 200).
  EXPECT_EQ(classify(pixels.at(200, 105)), Px::Fill);
  EXPECT_EQ(classify(pixels.at(200, 195)), Px::Fill);
  EXPECT_EQ(classify(pixels.at(176, 150)), Px::Fill);
  EXPECT_EQ(classify(pixels.at(172, 150)), Px::None);
  EXPECT_EQ(classify(pixels.at(200, 95)), Px::None);
}

TEST_F(ShapeLayer, OpacityMultipliesFillAlphaAndIsStrokeAlpha) {
  Shape s;
  s.fillA = 0.5f;
  s.opacity = 0.5f;
  CanvasPixels pixels = render(s);
  // Expected values: fill alpha 0.5 x 0.5 x 255 = 63.75, stroke alpha 0.5 x 255 = 127.5. If fillA
  // reached the stroke as well, it would read 64.
  Bgra fill = pixels.at(200, 150), stroke = pixels.at(95, 150);
  EXPECT_NEAR(fill.a, 64, 1);
  EXPECT_NEAR(fill.r, 64, 1);  // premultiplied
  EXPECT_NEAR(stroke.a, 128, 1);
  EXPECT_NEAR(stroke.b, 128, 1);
}

TEST_F(ShapeLayer, StrokeBelowHalfAPixelRoundsToNone) {
  Shape s;
  // An unrounded 0.4 px stroke would tint pixel 99 and make it Other, so None there shows that the
  // width became 0.
  s.strokeWidth = 0.4f;
  CanvasPixels pixels = render(s);
  EXPECT_EQ(classify(pixels.at(99, 150)), Px::None);
  EXPECT_EQ(classify(pixels.at(100, 150)), Px::Fill);
}

TEST_F(ShapeLayer, UnknownKindsAndClosedFramesDrawNothing) {
  // 9 is the first value past the kinds 0 to 8 that the bad-number test loops over.
  for (int32_t kind : {9, -1, 1000}) {
    Shape s;
    s.kind = kind;
    EXPECT_EQ(paintedCount(render(s)), 0) << kind;
  }
  // After EndFrame and before the next BeginFrame nothing is drawn.
  BeginFrame(0, 0, 0, 0);
  // Leaves an empty frame as the last result, so a late draw that took effect would show up in the
  // read-back.
  EndFrame();
  Shape().draw();
  CanvasPixels pixels(kW, kH);
  EXPECT_EQ(paintedCount(pixels), 0);
}

// This kind reads some fields differently: rotation is the number of lines, strokeWidth sets how
// wide the wedges get, param1 and param2 shift the focus and param3 sets the clear inner radius.
Shape focusLines(int32_t seed) {
  Shape s;
  s.kind = OSTREL_SHAPE_FOCUS_LINES;
  s.centerX = 400;
  s.width = 300;
  s.height = 200;  // box (250, 50)-(550, 250)
  s.rotation = 30.7f;
  s.strokeWidth = 3;
  s.param3 = 40;
  s.seed = seed;
  return s;
}

TEST_F(ShapeLayer, FocusLinesRepeatForASeedStayInTheBoxInStrokeColour) {
  CanvasPixels first = render(focusLines(7));
  CanvasPixels again = render(focusLines(7));
  CanvasPixels other = render(focusLines(8));
  EXPECT_EQ(first.bytes(), again.bytes());
  EXPECT_NE(first.bytes(), other.bytes());
  // 30.7 lines are 30 lines.
  EXPECT_EQ(render(with(focusLines(7), [](Shape& s) { s.rotation = 30; })).bytes(), first.bytes());
  // Differing from 31 lines shows that the fraction is cut off and not rounded; it also shows that
  // the count has an effect at all.
  EXPECT_NE(render(with(focusLines(7), [](Shape& s) { s.rotation = 31; })).bytes(), first.bytes());

  int inside = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      Bgra p = first.at(x, y);
      if (p.a == 0) continue;
      bool inBox = x >= 250 && x < 550 && y >= 50 && y < 250;
      ASSERT_TRUE(inBox) << "painted outside the box at (" << x << ", " << y << ")";
      ASSERT_EQ(p.r, 0) << "fill colour used at (" << x << ", " << y << ")";
      // Premultiplied pure blue has b equal to a at any coverage, so this holds on blended edge
      // pixels too, where classify would say Other.
      ASSERT_EQ(p.b, p.a);
      ++inside;
    }
  }
  // Keeps the checks above from passing on an empty canvas, where the loop would skip every pixel.
  EXPECT_GT(inside, 1000);
  // Within the inner radius around the focus nothing is painted.
  for (int y = 130; y < 170; ++y)
    for (int x = 380; x < 420; ++x) ASSERT_EQ(first.at(x, y).a, 0) << x << "," << y;
}

TEST_F(ShapeLayer, FocusLinesMoveWithTheFocusAndIgnoreRotation) {
  // A negative or zero count draws nothing.
  EXPECT_EQ(paintedCount(render(with(focusLines(7), [](Shape& s) { s.rotation = -5; }))), 0);
  // 0.9 is cut to 0 lines, just as 30.7 is cut to 30.
  EXPECT_EQ(paintedCount(render(with(focusLines(7), [](Shape& s) { s.rotation = 0.9f; }))), 0);
  // The focus offset (param1, param2) moves the clear centre.
  CanvasPixels moved = render(with(focusLines(7), [](Shape& s) {
    // The focus moves from (400, 150) to (500, 190), so the square checked below reaches 15 px to
    // each side of it.
    s.param1 = 100;
    s.param2 = 40;
  }));
  for (int y = 175; y < 205; ++y)
    for (int x = 485; x < 515; ++x) ASSERT_EQ(moved.at(x, y).a, 0) << x << "," << y;
  // Wedges up to 2 px wide from a 0.4 stroke width still show.
  EXPECT_GT(paintedCount(render(with(focusLines(7), [](Shape& s) { s.strokeWidth = 0.4f; }))), 0);
}

TEST_F(ShapeLayer, BadNumbersNeverCrashOrHang) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 1e9 still fits an int32 and 1e30 does not, so conversions to integer meet both a huge valid
  // value and one out of range.
  const float bad[] = {nan, inf, -inf, 1e30f, -1e30f, 1e9f};
  for (int32_t kind = 0; kind <= 8; ++kind) {
    for (float value : bad) {
      // The bound must equal the number of entries in targets, or the index runs past the array. A
      // fresh Shape each time keeps just one field bad.
      for (int field = 0; field < 9; ++field) {
        Shape s;
        s.kind = kind;
        // For focus lines the rotation entry is the line count, so 1e9 there asks for a billion
        // lines; this is where a missing limit would hang.
        float* targets[] = {&s.strokeWidth, &s.centerX, &s.width, &s.height, &s.rotation,
                            &s.scale,       &s.param1,  &s.param2, &s.param3};
        *targets[field] = value;
        BeginFrame(0, 0, 0, 0);
        s.draw();
        ASSERT_EQ(EndFrame(), 0) << "kind " << kind << " field " << field << " value " << value;
      }
    }
  }
  // The engine still draws normally afterwards.
  CanvasPixels pixels = render(Shape());
  EXPECT_EQ(classify(pixels.at(200, 150)), Px::Fill);
  EXPECT_EQ(classify(pixels.at(95, 150)), Px::Stroke);
}

TEST_F(ShapeLayer, ScaleZeroDrawsNothingAndLaterShapesStillDraw) {
  Shape gone;
  // A zero scale collapses the shape to a point and gives a transform with no inverse. The second
  // shape, in the same frame, shows that the refusal leaves drawing usable.
  gone.scale = 0;
  Shape later;
  later.centerX = 600;
  CanvasPixels pixels = render(std::vector<Shape>{gone, later});
  EXPECT_EQ(classify(pixels.at(200, 150)), Px::None);
  EXPECT_EQ(classify(pixels.at(600, 150)), Px::Fill);
}

}  // namespace
