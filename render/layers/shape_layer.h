// The shape layer: nine kinds of vector shape drawn onto the open frame.
#pragma once

#include <cstdint>

#include "../draw/drawing_context.h"
#include "../draw/geometry.h"

namespace ostrel::render {

enum class ShapeKind : int32_t {
  Triangle = 0,
  Rectangle = 1,
  Ellipse = 2,
  Arrow = 3,
  Balloon = 4,
  Star = 5,
  Ring = 6,
  Cross = 7,
  FocusLines = 8,
};

// The arguments of DrawShapeFrame, as the host passes them.
struct ShapeArgs {
  int32_t kind = 0;
  float fillR = 0, fillG = 0, fillB = 0, fillA = 0;
  float strokeR = 0, strokeG = 0, strokeB = 0;
  float strokeWidth = 0;
  int32_t lineJoin = 0;
  float centerX = 0, centerY = 0, width = 0, height = 0;
  float rotation = 0, scale = 1, opacity = 1;
  float param1 = 0, param2 = 0, param3 = 0;
  int32_t seed = 0;
};

// Draws the shape on the engine's open frame; nothing when no frame is open.
void drawShapeFrame(const ShapeArgs& args);

// Steps of drawShapeFrame after the frame checks: sets the shape's
// transform on the context, paints, and leaves the transform at identity.
void drawShapeOn(DrawingContext& context, const ShapeArgs& args);

// The outline of kinds 0-7 in the shape's own space (before rotation and
// scale); null for other kinds or when it cannot be made.
GeometryPtr buildShapeOutline(const ShapeArgs& args);

inline constexpr float kShapePi = 3.14159265358979323846f;

// Wedges per call at most: more cannot be told apart on any canvas, and the
// bound keeps a wild count from stalling the rendering thread.
inline constexpr int kMaxFocusLines = 10000;

// Star points at most: past a few hundred the snapped points of any
// practical box crowd into a serrated ellipse, and the outside stroke of a
// dense star costs time that grows with the square of the points (200
// points take about a tenth of a second).
inline constexpr int kMaxStarPoints = 200;

}  // namespace ostrel::render
