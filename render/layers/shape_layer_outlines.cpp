// Outlines of the eight outlined shape kinds. All arithmetic is single
// precision, as the host's original renderer computed it, so the snapped
// vertices land on the same pixels.
#include <algorithm>
#include <cmath>
#include <vector>

#include "shape_layer.h"

namespace ostrel::render {

namespace {

// The box every kind derives from: centre and size rounded to whole pixels,
// half sizes unrounded (they may end in .5).
struct ShapeBox {
  // The initialisers run in this declaration order, and later members read earlier ones. Centre
  // 100 and width 101 give hw 50.5 and left 49.5.
  float cx, cy, w, h, hw, hh, left, top, right, bottom;

  explicit ShapeBox(const ShapeArgs& a)
      : cx(std::round(a.centerX)), cy(std::round(a.centerY)), w(std::round(a.width)),
        h(std::round(a.height)), hw(w * 0.5f), hh(h * 0.5f), left(cx - hw), top(cy - hh),
        right(cx + hw), bottom(cy + hh) {}
};

GeometryPtr triangle(const ShapeBox& b) {
  const Point pts[] = {
      {b.cx, std::round(b.top)},
      {std::round(b.cx + b.hw * 0.866025f), std::round(b.cy + b.hh * 0.5f)},
      {std::round(b.cx - b.hw * 0.866025f), std::round(b.cy + b.hh * 0.5f)},
  };
  return createPolygonGeometry(pts, 3);
}

GeometryPtr rectangle(const ShapeBox& b, float p1) {
  Rect r{b.left, b.top, b.right, b.bottom};
  if (p1 > 0) return createRoundedRectangleGeometry(r, p1, p1);
  return createRectangleGeometry(r);
}

GeometryPtr arrow(const ShapeBox& b, float p1, float p2) {
  float t = std::round(p2 * 0.5f);
  float n = std::max(b.left, std::round(b.right - p1));
  float l = std::round(b.left), up = std::round(b.cy - t), down = std::round(b.cy + t);
  const Point pts[] = {
      {l, up}, {n, up}, {n, std::round(b.top)}, {std::round(b.right), b.cy},
      {n, std::round(b.bottom)}, {n, down}, {l, down},
  };
  return createPolygonGeometry(pts, 7);
}

GeometryPtr star(const ShapeBox& b, float p1, float p2) {
  // p1 is a rounded float; compare before converting so NaN and huge values
  // never reach the integer conversion.
  int n = !(p1 >= 3) ? 3 : p1 > float(kMaxStarPoints) ? kMaxStarPoints : int(p1);
  float k = p2 / 100.0f * 0.8f + 0.1f;
  float step = kShapePi / float(n);
  std::vector<Point> pts;
  pts.reserve(size_t(2 * n));
  for (int i = 0; i < 2 * n; ++i) {
    float angle = float(i) * step - kShapePi / 2;
    float rx = (i % 2 == 0) ? b.hw : k * b.hw;
    float ry = (i % 2 == 0) ? b.hh : k * b.hh;
    pts.push_back({std::round(b.cx + std::cos(angle) * rx), std::round(b.cy + std::sin(angle) * ry)});
  }
  return createPolygonGeometry(pts.data(), pts.size());
}

GeometryPtr ring(const ShapeBox& b, float p1) {
  GeometryPtr outer = createEllipseGeometry({b.cx, b.cy}, b.hw, b.hh);
  // p1 is the band's thickness; the clamp keeps the hole's radii from going negative.
  GeometryPtr inner =
      createEllipseGeometry({b.cx, b.cy}, std::max(0.0f, b.hw - p1), std::max(0.0f, b.hh - p1));
  return combineWithGeometry(outer, inner, CombineMode::Exclude, nullptr, kLayerFlatteningTolerance);
}

GeometryPtr cross(const ShapeBox& b, const ShapeArgs& a, float p1) {
  float theta = std::atan2(a.height, a.width) * 180.0f / kShapePi;
  float d = std::sqrt(a.width * a.width + a.height * a.height) * 0.5f;
  float t = p1 * 0.5f;
  GeometryPtr bar = createRectangleGeometry(
      {std::round(b.cx - d), std::round(b.cy - t), std::round(b.cx + d), std::round(b.cy + t)});
  GeometryPtr one = createTransformedGeometry(bar, Affine::rotation(theta, {b.cx, b.cy}));
  GeometryPtr two = createTransformedGeometry(bar, Affine::rotation(-theta, {b.cx, b.cy}));
  return combineWithGeometry(one, two, CombineMode::Union, nullptr, kLayerFlatteningTolerance);
}

// Zero counts as negative, so the result is never 0.
float sign(float v) { return v > 0 ? 1.0f : -1.0f; }

GeometryPtr balloon(const ShapeBox& b, const ShapeArgs& a) {
  float r = std::round(std::min(b.w, b.h) * 0.1f);
  GeometryPtr body = createRoundedRectangleGeometry({b.left, b.top, b.right, b.bottom}, r, r);

  float a1 = (a.param1 - 90.0f) * kShapePi / 180.0f;
  float a2 = a.param2 * kShapePi / 180.0f;
  float c = std::cos(a1), s = std::sin(a1);

  // Where the tail direction leaves the body: a side, the top or bottom, or
  // a corner arc.
  Point p;
  bool found = false;
  if (std::fabs(c) > 0.001f) {
    float yo = sign(c) * b.hw / c * s;
    if (std::fabs(yo) <= b.hh - r) {
      p = {b.cx + sign(c) * b.hw, b.cy + yo};
      found = true;
    }
  }
  if (!found && std::fabs(s) > 0.001f) {
    float xo = sign(s) * b.hh / s * c;
    if (std::fabs(xo) <= b.hw - r) {
      p = {b.cx + xo, b.cy + sign(s) * b.hh};
      found = true;
    }
  }
  if (!found)
    p = {b.cx + sign(c) * (b.hw - r) + c * r, b.cy + sign(s) * (b.hh - r) + s * r};

  // Outward normal of the body at p.
  Point nrm;
  if (b.left + r - 0.1f <= p.x && p.x <= b.right - r + 0.1f) {
    nrm = {0, b.cy > p.y ? -1.0f : 1.0f};
  } else if (b.top + r - 0.1f <= p.y && p.y <= b.bottom - r + 0.1f) {
    nrm = {b.cx > p.x ? -1.0f : 1.0f, 0};
  } else {
    Point centre{b.cx > p.x ? b.left + r : b.right - r, b.cy > p.y ? b.top + r : b.bottom - r};
    Point v{p.x - centre.x, p.y - centre.y};
    float len = std::sqrt(v.x * v.x + v.y * v.y);
    nrm = len > 0 ? Point{v.x / len, v.y / len} : v;
  }

  // A base 40 px wide sitting 10 px inside the body; the tip 50 px out
  // along the normal, tilted sideways by a2.
  Point tan{-nrm.y, nrm.x};
  Point b1{p.x - 20 * tan.x - 10 * nrm.x, p.y - 20 * tan.y - 10 * nrm.y};
  Point b2{p.x + 20 * tan.x - 10 * nrm.x, p.y + 20 * tan.y - 10 * nrm.y};
  float ca = std::cos(a2), sa = std::sin(a2);
  Point dir{ca * nrm.x - sa * nrm.y, sa * nrm.x + ca * nrm.y};
  float q = std::fabs(ca) >= 0.1f ? ca : 0.1f;
  Point tip{p.x + (50 / q) * dir.x, p.y + (50 / q) * dir.y};

  const Point tail[] = {b2, tip, b1};
  return combineWithGeometry(body, createPolygonGeometry(tail, 3), CombineMode::Union, nullptr,
                             kLayerFlatteningTolerance);
}

}  // namespace

// Parameters are rounded here once for the kinds that take pixels or counts. The balloon reads the
// raw ones because they are angles, and the cross also needs the raw size.
GeometryPtr buildShapeOutline(const ShapeArgs& a) {
  ShapeBox b(a);
  float p1 = std::round(a.param1), p2 = std::round(a.param2);
  switch (static_cast<ShapeKind>(a.kind)) {
    case ShapeKind::Triangle: return triangle(b);
    case ShapeKind::Rectangle: return rectangle(b, p1);
    case ShapeKind::Ellipse: return createEllipseGeometry({b.cx, b.cy}, b.hw, b.hh);
    case ShapeKind::Arrow: return arrow(b, p1, p2);
    case ShapeKind::Balloon: return balloon(b, a);
    case ShapeKind::Star: return star(b, p1, p2);
    case ShapeKind::Ring: return ring(b, p1);
    case ShapeKind::Cross: return cross(b, a, p1);
    case ShapeKind::FocusLines: break;
  }
  return nullptr;
}

}  // namespace ostrel::render
