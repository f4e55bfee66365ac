// The shape painter on a drawing context of its own: whatever it draws or
// leaves out, the context's transform is identity afterwards.
//
// The build compiles the library's sources into this test.
#include "render/layers/shape_layer.h"

#include <gtest/gtest.h>

#include <limits>

namespace ostrel::render {
namespace {

TEST(ShapeTransform, IsIdentityAfterEveryKindAndEveryRefusal) {
  auto bitmap = Bitmap::create(64, 64, BitmapOptions::Target);
  ASSERT_TRUE(bitmap);
  DrawingContext context;
  context.setTarget(bitmap);
  context.beginDraw();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int32_t kind;
    float scale;
    float width;
  } cases[] = {
      {0, 1, 20}, {1, 1, 20}, {2, 1, 20}, {3, 1, 20}, {4, 1, 20}, {5, 1, 20}, {6, 1, 20},
      {7, 1, 20}, {8, 1, 20}, {9, 1, 20}, {-1, 1, 20}, {1, 0, 20}, {1, nan, 20}, {2, 1, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    context.setTransform(Affine::rotation(30, {5, 5}));
    ShapeArgs args;
    args.kind = c.kind;
    args.fillR = args.fillA = 1;
    args.strokeB = 1;
    args.strokeWidth = 3;
    args.centerX = args.centerY = 32;
    args.width = c.width;
    args.height = 20;
    args.rotation = 45;
    args.scale = c.scale;
    drawShapeOn(context, args);
    EXPECT_TRUE(context.transform().isIdentity());
  }
  EXPECT_EQ(context.endDraw(), render::DrawResult::Done);
  // The kinds that drew left their pixels: the centre is covered.
  EXPECT_NE(bitmap->pixels()[(32 * 64 + 32) * 4 + 3], 0);
}

}  // namespace
}  // namespace ostrel::render
