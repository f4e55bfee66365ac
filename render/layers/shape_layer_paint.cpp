// Painting a shape on a drawing context: the outside stroke and fill of
// kinds 0-7, the seeded wedges of the focus lines.
#include <algorithm>
#include <cmath>

#include "../os/seeded_rand.h"
#include "shape_layer.h"

namespace ostrel::render {

namespace {

StrokeStyle strokeStyleFor(int32_t lineJoin) {
  StrokeStyle style;  // flat caps, miter limit 10, solid
  style.lineJoin = lineJoin >= 0 && lineJoin <= 3 ? static_cast<LineJoin>(lineJoin) : LineJoin::Miter;
  return style;
}

bool finiteMatrix(const Affine& m) {
  return std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) &&
         std::isfinite(m.m22) && std::isfinite(m.dx) && std::isfinite(m.dy);
}

void paintOutlined(cairo_t* cr, const ShapeArgs& a, SolidColour fill, SolidColour stroke) {
  GeometryPtr outline = buildShapeOutline(a);
  if (!outline) return;
  float sw = std::round(a.strokeWidth);
  if (sw > 0) {
    // Widened by twice the width with the shape cut away, the stroke is sw
    // wide and lies wholly outside the shape.
    StrokeStyle style = strokeStyleFor(a.lineJoin);
    GeometryPtr widened = widen(outline, 2 * sw, &style, nullptr, kLayerFlatteningTolerance);
    fillWithColour(cr,
                   combineWithGeometry(widened, outline, CombineMode::Exclude, nullptr,
                                       kLayerFlatteningTolerance),
                   stroke);
  }
  fillWithColour(cr, outline, fill);
}

// Clips cr to the device-space bounds of `box` under `world` (axis-aligned,
// antialiased edges). False when the bounds are not numbers.
bool clipToBox(cairo_t* cr, const Rect& box, const Affine& world) {
  const Point corners[] = {world.transformPoint({box.left, box.top}),
                             world.transformPoint({box.right, box.top}),
                             world.transformPoint({box.left, box.bottom}),
                             world.transformPoint({box.right, box.bottom})};
  // Far beyond any canvas and inside what Cairo's fixed point holds.
  constexpr double kLimit = 4194304.0;
  double l = kLimit, t = kLimit, r = -kLimit, b = -kLimit;
  for (const Point& p : corners) {
    if (std::isnan(p.x) || std::isnan(p.y)) return false;
    l = std::min(l, double(p.x));
    r = std::max(r, double(p.x));
    t = std::min(t, double(p.y));
    b = std::max(b, double(p.y));
  }
  l = std::clamp(l, -kLimit, kLimit);
  r = std::clamp(r, -kLimit, kLimit);
  t = std::clamp(t, -kLimit, kLimit);
  b = std::clamp(b, -kLimit, kLimit);
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, l, t, std::max(0.0, r - l), std::max(0.0, b - t));
  cairo_clip(cr);
  cairo_set_matrix(cr, &m);
  return true;
}

void paintFocusLines(cairo_t* cr, const ShapeArgs& a, const Affine& world, SolidColour stroke) {
  const float cx = std::round(a.centerX), cy = std::round(a.centerY);
  const float w = std::round(a.width), h = std::round(a.height);
  const float hw = w * 0.5f, hh = h * 0.5f;

  cairo_save(cr);
  if (clipToBox(cr, {cx - hw, cy - hh, cx + hw, cy + hh}, world)) {
    const float fx = cx + a.param1, fy = cy + a.param2;
    seedRand(static_cast<uint32_t>(a.seed));
    // Truncated toward zero; compared first so that NaN and huge counts never
    // reach the integer conversion.
    int count = !(a.rotation >= 1)                    ? 0
                : a.rotation >= float(kMaxFocusLines) ? kMaxFocusLines
                                                      : int(a.rotation);
    const float diagonal = std::sqrt(w * w + h * h);
    const float far = 2 * diagonal, jitter = 2 * diagonal * 0.05f, wide = a.strokeWidth * 5;
    for (int i = 0; i < count; ++i) {
      // Three draws per wedge, in this order: direction in 0.1 degree
      // steps, inner end, half width at the far end.
      float angle = float(nextRand() % 3600) / 10.0f * kShapePi / 180.0f;
      float inner = float(nextRand() % 1000) / 1000.0f * jitter + a.param3;
      float half = float(nextRand() % 1000) / 1000.0f * wide * 0.5f;
      float outer = far + inner;
      float c = std::cos(angle), s = std::sin(angle);
      Point apex{fx + inner * c, fy + inner * s};
      Point mid{fx + outer * c, fy + outer * s};
      Point u{std::cos(angle + 1.570796f), std::sin(angle + 1.570796f)};
      const Point wedge[] = {
          apex, {mid.x + half * u.x, mid.y + half * u.y}, {mid.x - half * u.x, mid.y - half * u.y}};
      fillWithColour(cr, createPolygonGeometry(wedge, 3), stroke);
    }
  }
  cairo_restore(cr);
}

}  // namespace

void drawShapeOn(DrawingContext& context, const ShapeArgs& a) {
  if (a.kind < 0 || a.kind > 8) {
    context.setTransform(Affine::identity());
    return;
  }
  const auto kind = static_cast<ShapeKind>(a.kind);
  const SolidColour fill{a.fillR, a.fillG, a.fillB, a.fillA * a.opacity};
  const SolidColour stroke{a.strokeR, a.strokeG, a.strokeB, a.opacity};

  // Rotation (none for focus lines), then the uniform scale, both about the
  // rounded centre.
  const Point centre{std::round(a.centerX), std::round(a.centerY)};
  const float degrees = kind == ShapeKind::FocusLines ? 0.0f : a.rotation;
  const Affine world =
      Affine::rotation(degrees, centre) * Affine::scale(a.scale, a.scale, centre);
  if (finiteMatrix(world)) {
    context.setTransform(world);
    // Null under a transform that cannot be inverted (scale 0): nothing to see.
    if (cairo_t* cr = context.cairo()) {
      cairo_save(cr);
      if (kind == ShapeKind::FocusLines)
        paintFocusLines(cr, a, world, stroke);
      else
        paintOutlined(cr, a, fill, stroke);
      cairo_restore(cr);
    }
  }
  context.setTransform(Affine::identity());
}

}  // namespace ostrel::render
