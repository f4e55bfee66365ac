// Widening: the area a solid stroke covers, as a polygon geometry.
//
// Each flattened figure contributes one quadrilateral per edge, one join
// piece per corner (on the outer side; the edges' quadrilaterals already
// cover the inner side) and, for open figures, its two caps. The union of the
// pieces is the stroke. Points inside a flattened curve get round joins, so a
// widened ellipse is the true offset curve whatever the join style.
#include <algorithm>
#include <cmath>

#include "geometry.h"
#include "geometry_internal.h"

namespace ostrel::render {

using geometry_detail::kPi;
using geometry_detail::Polygon;

namespace {

// Every point makes two or three pieces for the clipper to unite; past this
// many points the work (hundreds of megabytes) is refused.
constexpr size_t kMaxWidenPoints = size_t{1} << 18;

struct Vec {
  double x, y;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
Vec normalLeft(Vec d) { return {-d.y, d.x}; }
Vec vec(PointD p) { return {p.x, p.y}; }
PointD pt(Vec v) { return {v.x, v.y}; }

class StrokeBuilder {
 public:
  StrokeBuilder(double halfWidth, const StrokeStyle& style, double tol)
      : hw_(halfWidth), style_(style), tol_(tol),
        miterLimit_(std::max(1.0, double(style.miterLimit))) {}

  void figure(const FlatFigure& f) {
    const auto& pts = f.points;
    size_t n = pts.size();
    if (n < 2) return;
    size_t edges = f.closed ? n : n - 1;
    for (size_t i = 0; i < edges; ++i) edge(vec(pts[i]), vec(pts[(i + 1) % n]));
    size_t firstJoin = f.closed ? 0 : 1, lastJoin = f.closed ? n : n - 1;
    for (size_t i = firstJoin; i < lastJoin; ++i) {
      Vec prev = vec(pts[(i + n - 1) % n]), v = vec(pts[i]), next = vec(pts[(i + 1) % n]);
      join(v, unit(v - prev), unit(next - v), f.smooth[i] ? LineJoin::Round : style_.lineJoin);
    }
    if (!f.closed) {
      Vec a = vec(pts[0]), b = vec(pts[1]);
      cap(a, unit(a - b), style_.startCap);
      Vec y = vec(pts[n - 2]), z = vec(pts[n - 1]);
      cap(z, unit(z - y), style_.endCap);
    }
  }

  std::vector<Polygon>& pieces() { return pieces_; }

 private:
  static Vec unit(Vec v) {
    double len = std::hypot(v.x, v.y);
    return len > 0 ? v * (1.0 / len) : Vec{1, 0};
  }

  void add(Polygon poly) {
    double area = geometry_detail::signedArea(poly);
    if (!(std::fabs(area) > 1e-12)) return;
    if (area < 0) std::reverse(poly.begin(), poly.end());
    pieces_.push_back(std::move(poly));
  }

  void edge(Vec a, Vec b) {
    Vec n = normalLeft(unit(b - a)) * hw_;
    add({pt(a + n), pt(b + n), pt(b - n), pt(a - n)});
  }

  // Arc points around c from direction `from` (unit) turning by `sweep`.
  void arcPoints(Polygon& poly, Vec c, Vec from, double sweep) {
    double a0 = std::atan2(from.y, from.x);
    double step = hw_ > tol_ ? 2.0 * std::acos(1.0 - tol_ / hw_) : kPi;
    int steps = static_cast<int>(std::clamp(std::ceil(std::fabs(sweep) / step), 1.0, 1024.0));
    for (int k = 0; k <= steps; ++k) {
      double a = a0 + sweep * k / steps;
      poly.push_back(pt(c + Vec{std::cos(a), std::sin(a)} * hw_));
    }
  }

  void join(Vec v, Vec d0, Vec d1, LineJoin type) {
    double turn = cross(d0, d1), along = dot(d0, d1);
    bool reversal = std::fabs(turn) < 1e-12 && along < 0;
    if (std::fabs(turn) < 1e-12 && !reversal) return;  // straight on: nothing sticks out
    double s = turn > 0 ? -1.0 : 1.0;
    Vec o0 = normalLeft(d0) * s, o1 = normalLeft(d1) * s;  // outward unit normals
    Vec p0 = v + o0 * hw_, p1 = v + o1 * hw_;
    if (type == LineJoin::Round) {
      Polygon poly{pt(v)};
      double sweep = reversal ? -kPi : std::atan2(cross(o0, o1), dot(o0, o1));
      arcPoints(poly, v, o0, sweep);
      add(std::move(poly));
      return;
    }
    if (type == LineJoin::Bevel) {
      add({pt(v), pt(p0), pt(p1)});
      return;
    }
    Vec m = o0 + o1;
    double mlen = std::hypot(m.x, m.y);
    double cosHalf = mlen / 2;  // cosine of half the angle between the normals
    Vec u = mlen > 1e-12 ? m * (1.0 / mlen) : d0;
    if (cosHalf > 0 && 1.0 / cosHalf <= miterLimit_) {
      add({pt(v), pt(p0), pt(v + u * (hw_ / cosHalf)), pt(p1)});
      return;
    }
    if (type == LineJoin::MiterOrBevel) {
      add({pt(v), pt(p0), pt(p1)});
      return;
    }
    // Miter past the limit: cut square to the bisector at the limit.
    double reach = miterLimit_ * hw_;
    double u0 = dot(d0, u), u1 = -dot(d1, u);
    if (!(u0 > 1e-12) || !(u1 > 1e-12)) {
      add({pt(v), pt(p0), pt(p1)});
      return;
    }
    Vec q0 = p0 + d0 * ((reach - dot(p0 - v, u)) / u0);
    Vec q1 = p1 - d1 * ((reach - dot(p1 - v, u)) / u1);
    add({pt(v), pt(p0), pt(q0), pt(q1), pt(p1)});
  }

  // A cap at end point e of a figure whose last edge runs in direction d.
  void cap(Vec e, Vec d, CapStyle style) {
    Vec n = normalLeft(d) * hw_;
    switch (style) {
      case CapStyle::Flat: return;
      case CapStyle::Square: {
        Vec ext = d * hw_;
        add({pt(e + n), pt(e + n + ext), pt(e - n + ext), pt(e - n)});
        return;
      }
      case CapStyle::Triangle:
        add({pt(e + n), pt(e + d * hw_), pt(e - n)});
        return;
      case CapStyle::Round: {
        Polygon poly;
        arcPoints(poly, e, normalLeft(d), -kPi);
        add(std::move(poly));
        return;
      }
    }
  }

  double hw_;
  StrokeStyle style_;
  double tol_;
  double miterLimit_;
  std::vector<Polygon> pieces_;
};

}  // namespace

GeometryPtr widen(const GeometryPtr& geometry, float strokeWidth, const StrokeStyle* style,
                  const Affine* worldTransform, float tolerance) {
  if (!geometry || !std::isfinite(strokeWidth)) return nullptr;
  FlatGeometry flat = flatten(*geometry, worldTransform ? *worldTransform : Affine{}, tolerance);
  if (!flat.valid) return nullptr;
  double halfWidth = std::min(double(strokeWidth) / 2, geometry_detail::kGuardExtent);
  if (!(halfWidth > 0)) return geometry_detail::geometryFromPolygons({}, FillMode::Winding);
  size_t points = 0;
  for (const FlatFigure& f : flat.figures) points += f.points.size();
  if (points > kMaxWidenPoints) return nullptr;
  StrokeBuilder builder(halfWidth, style ? *style : StrokeStyle{}, tolerance);
  for (const FlatFigure& f : flat.figures) builder.figure(f);
  bool ok = false;
  auto polys = geometry_detail::booleanOp(builder.pieces(), FillMode::Winding, {},
                                          FillMode::Winding, CombineMode::Union, ok);
  if (!ok) return nullptr;
  return geometry_detail::geometryFromPolygons(std::move(polys), FillMode::Winding);
}

}  // namespace ostrel::render
