// Geometry construction, transformation, flattening and filling.
#include "geometry.h"

#include <algorithm>
#include <cmath>

#include "geometry_internal.h"

namespace ostrel::render {

using geometry_detail::kPi;
using geometry_detail::Polygon;

namespace geometry_detail {

// Double-precision counterpart of Affine, with the same row-vector layout, so that chained
// transforms and large coordinates lose less than they would in float.
struct MatrixD {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  static MatrixD from(const Affine& m) { return {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}; }
  PointD apply(double x, double y) const {
    return {x * m11 + y * m21 + dx, x * m12 + y * m22 + dy};
  }
  bool finite() const {
    return std::isfinite(m11) && std::isfinite(m12) && std::isfinite(m21) && std::isfinite(m22) &&
           std::isfinite(dx) && std::isfinite(dy);
  }
  // An upper bound of how much the matrix stretches a length.
  double stretch() const { return std::sqrt(m11 * m11 + m12 * m12 + m21 * m21 + m22 * m22); }
};

// Applies a first, then b. With a scaling by 2 and b moving by 10, x = 3 becomes 16; the other
// order would give 26.
MatrixD operator*(const MatrixD& a, const MatrixD& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21,
          a.m11 * b.m12 + a.m12 * b.m22,
          a.m21 * b.m11 + a.m22 * b.m21,
          a.m21 * b.m12 + a.m22 * b.m22,
          a.dx * b.m11 + a.dy * b.m21 + b.dx,
          a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

struct Segment {
  enum class Type { Line, Bezier, Arc } type = Type::Line;
  // Line: p[0] end. Bezier: p[0], p[1] controls, p[2] end.
  // Arc of an axis-aligned ellipse: p[0] centre, p[1] radii, p[2] start and
  // end angle in radians (increasing angle turns clockwise on screen).
  PointD p[3];
  // Describes the joint at the segment's start point. Flattener turns it into the smooth flag of
  // that point.
  bool smoothStart = false;  // tangent-continuous with the segment before
};

// The start point is stored apart, and each segment runs from the end of the one before. A closed
// figure has an implied last edge back to start, which need not be among the segments.
struct Figure {
  PointD start;
  std::vector<Segment> segments;
  bool closed = true;
  bool filled = true;
};

}  // namespace geometry_detail

using geometry_detail::Figure;
using geometry_detail::MatrixD;
using geometry_detail::Segment;

namespace {

bool finite(double v) { return std::isfinite(v); }
bool finite(PointD p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Segment lineTo(double x, double y, bool smooth = false) {
  Segment s;
  s.type = Segment::Type::Line;
  s.p[0] = {x, y};
  s.smoothStart = smooth;
  return s;
}

Segment arc(double cx, double cy, double rx, double ry, double a0, double a1, bool smooth) {
  Segment s;
  s.type = Segment::Type::Arc;
  s.p[0] = {cx, cy};
  s.p[1] = {rx, ry};
  s.p[2] = {a0, a1};
  s.smoothStart = smooth;
  return s;
}

}  // namespace

class Geometry {
 public:
  // Shared and immutable, so transformed copies of a geometry cost no copy of its outline.
  std::shared_ptr<const std::vector<Figure>> figures;
  FillMode fillMode = FillMode::Alternate;
  // Applied to the figures only when they are flattened, so curves are divided for their final
  // size.
  MatrixD transform;
};

namespace {

GeometryPtr makeGeometry(std::vector<Figure> figures, FillMode mode) {
  auto g = std::make_shared<Geometry>();
  g->figures = std::make_shared<const std::vector<Figure>>(std::move(figures));
  g->fillMode = mode;
  return g;
}

// (cos a, sin a), exact at whole quarter turns so that arcs meet their
// neighbours' end points exactly.
PointD unitAt(double a) {
  // Angles within 1e-12 quarter turns of a whole one take the table value. For -pi/2, q is -1 and
  // (−1 + 4) % 4 = 3 picks (0, -1); std::cos would leave a tiny remainder instead of 0.
  double q = a / (kPi / 2);
  double r = std::round(q);
  if (std::fabs(q - r) < 1e-12) {
    static constexpr PointD kQuarter[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    long k = static_cast<long>(std::fmod(r, 4.0));
    return kQuarter[(k + 4) % 4];
  }
  return {std::cos(a), std::sin(a)};
}

// Steps for an arc of `sweep` radians at device radius r so that the chord
// error stays within tol.
int arcSteps(double sweep, double r, double tol) {
  // A radius within the tolerance, or NaN, needs a single chord.
  if (!(r > tol)) return 1;
  // A chord over angle s misses the arc by r * (1 - cos(s / 2)); this solves for s. With r = 100
  // and tol = 0.25 the step is about 0.141, so a quarter turn takes 12 chords.
  double step = 2.0 * std::acos(1.0 - tol / r);
  // For a huge radius 1 - tol / r rounds to 1 and the step to 0, which must not be divided by.
  if (!(step > 0)) return geometry_detail::kMaxCurveSteps;
  double n = std::ceil(std::fabs(sweep) / step);
  return static_cast<int>(std::clamp(n, 1.0, double(geometry_detail::kMaxCurveSteps)));
}

// Bounds the chord error by the second derivative, which is at most 6 times the larger second
// difference of the control points. Controls (0,0), (0,100), (100,100), (100,0) give m of about
// 849, and with tol = 0.25 that makes 21 steps. Evenly spaced controls on a line give 0 and fall
// back to 1.
int bezierSteps(PointD p0, PointD p1, PointD p2, PointD p3, double tol) {
  double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
  double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
  double m = 6.0 * std::max(std::hypot(ax, ay), std::hypot(bx, by));
  double n = std::ceil(std::sqrt(m / (8.0 * tol)));
  if (!(n >= 1)) return 1;
  return static_cast<int>(std::min(n, double(geometry_detail::kMaxCurveSteps)));
}

// Turns figures into device-space points, each with a flag telling whether the outline passes
// smoothly through it. One instance serves a whole geometry, since total_ counts the points of all
// its figures against kMaxFlatPoints.
class Flattener {
 public:
  Flattener(const MatrixD& m, double tol) : m_(m), tol_(tol) {}

  // Returns false when the point limit is passed or a point is not finite; the contents of out are
  // then not to be used. Expects out to be empty on entry.
  bool figure(const Figure& f, FlatFigure& out) {
    out.closed = f.closed;
    out.filled = f.filled;
    PointD cur = f.start;
    push(out, m_.apply(cur.x, cur.y), false);
    for (const Segment& s : f.segments) {
      // The last point pushed is the joint with this segment, so the segment's smoothStart is
      // settled there.
      if (!out.smooth.empty()) out.smooth.back() = out.smooth.back() || s.smoothStart;
      switch (s.type) {
        case Segment::Type::Line:
          cur = s.p[0];
          push(out, m_.apply(cur.x, cur.y), false);
          break;
        case Segment::Type::Bezier: {
          // An affine map of the controls maps the whole curve, so the curve is evaluated in
          // device space, where the tolerance applies. At k = n the weights are 0, 0, 0, 1 and the
          // end point is met exactly.
          PointD p0 = m_.apply(cur.x, cur.y), p1 = m_.apply(s.p[0].x, s.p[0].y),
                 p2 = m_.apply(s.p[1].x, s.p[1].y), p3 = m_.apply(s.p[2].x, s.p[2].y);
          int n = bezierSteps(p0, p1, p2, p3, tol_);
          for (int k = 1; k <= n; ++k) {
            double t = double(k) / n, u = 1 - t;
            double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
            push(out,
                 {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x,
                  b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y},
                 k < n);
          }
          cur = s.p[2];
          break;
        }
        case Segment::Type::Arc: {
          double cx = s.p[0].x, cy = s.p[0].y, rx = s.p[1].x, ry = s.p[1].y;
          double a0 = s.p[2].x, a1 = s.p[2].y;
          // stretch() is an upper bound, so the radius is never underestimated; even the identity
          // gives about 1.41, which costs some extra steps but keeps the error within the
          // tolerance.
          int n = arcSteps(a1 - a0, std::max(std::fabs(rx), std::fabs(ry)) * m_.stretch(), tol_);
          for (int k = 1; k <= n; ++k) {
            double a = k == n ? a1 : a0 + (a1 - a0) * k / n;
            // The last point goes through unitAt, as does cur below, so that it coincides with the
            // start of the next segment and push can merge the two.
            PointD u = k == n ? unitAt(a1) : PointD{std::cos(a), std::sin(a)};
            push(out, m_.apply(cx + rx * u.x, cy + ry * u.y), k < n);
          }
          PointD u = unitAt(a1);
          cur = {cx + rx * u.x, cy + ry * u.y};
          break;
        }
      }
      // Checked after each segment, so the total can pass the limit by at most one segment's
      // points before flattening stops.
      if (total_ > geometry_detail::kMaxFlatPoints) return false;
    }
    if (f.closed && out.points.size() > 1) {
      const PointD& a = out.points.front();
      const PointD& b = out.points.back();
      // The closing edge is implied, so an end point equal to the start would be a zero-length
      // edge. Its smooth flag moves to the first point before it is dropped.
      if (a.x == b.x && a.y == b.y) {
        out.smooth.front() = out.smooth.front() || out.smooth.back();
        out.points.pop_back();
        out.smooth.pop_back();
        --total_;
      }
    }
    if (f.closed && !f.segments.empty() && !out.smooth.empty())
      out.smooth.front() = out.smooth.front() || f.segments.front().smoothStart;
    // Finite input can still overflow when transformed; one such point rejects the figure.
    for (const PointD& p : out.points)
      if (!finite(p)) return false;
    return true;
  }

 private:
  void push(FlatFigure& out, PointD p, bool smooth) {
    if (!out.points.empty()) {
      const PointD& last = out.points.back();
      // Repeated points are merged, since an edge without length has no direction. The merged
      // point stays smooth only if both were; a smoothStart on the following segment can still set
      // it again.
      if (last.x == p.x && last.y == p.y) {
        out.smooth.back() = out.smooth.back() && smooth;
        return;
      }
    }
    out.points.push_back(p);
    out.smooth.push_back(smooth);
    ++total_;
  }

  MatrixD m_;
  double tol_;
  size_t total_ = 0;
};

}  // namespace

Affine Affine::scale(float sx, float sy, Point c) {
  // The offset keeps c in place: scaling x by 2 about 10 gives dx = -10, so 10 stays 10 and 20
  // becomes 30.
  return {sx, 0, 0, sy, c.x - sx * c.x, c.y - sy * c.y};
}

Affine Affine::rotation(float degrees, Point c) {
  float rad = degrees * float(kPi / 180.0);
  float cs = std::cos(rad), sn = std::sin(rad);
  // The offset is c minus the rotated c. A quarter turn about (10, 0) takes (20, 0) to about (10,
  // 10), from right of the centre to below it, which is clockwise with y pointing down.
  return {cs, sn, -sn, cs, c.x - c.x * cs + c.y * sn, c.y - c.x * sn - c.y * cs};
}

Affine Affine::skew(float angleX, float angleY, Point c) {
  float tx = std::tan(angleX * float(kPi / 180.0));
  float ty = std::tan(angleY * float(kPi / 180.0));
  // x grows by (y - c.y) * tan(angleX), so at 45 degrees a point 10 below the centre moves 10 to
  // the right; y follows x in the same way.
  return {1, ty, tx, 1, -c.y * tx, -c.x * ty};
}

Affine operator*(const Affine& a, const Affine& b) {
  return {a.m11 * b.m11 + a.m12 * b.m21,
          a.m11 * b.m12 + a.m12 * b.m22,
          a.m21 * b.m11 + a.m22 * b.m21,
          a.m21 * b.m12 + a.m22 * b.m22,
          a.dx * b.m11 + a.dy * b.m21 + b.dx,
          a.dx * b.m12 + a.dy * b.m22 + b.dy};
}

GeometryPtr createRectangleGeometry(Rect r) {
  Figure f;
  f.start = {r.left, r.top};
  // Three lines are enough, as the figure is closed by default. A rectangle with swapped sides is
  // kept as given and merely winds the other way.
  f.segments = {lineTo(r.right, r.top), lineTo(r.right, r.bottom), lineTo(r.left, r.bottom)};
  return makeGeometry({std::move(f)}, FillMode::Alternate);
}

GeometryPtr createRoundedRectangleGeometry(Rect r, float radiusX, float radiusY) {
  double w = std::fabs(double(r.right) - r.left), h = std::fabs(double(r.bottom) - r.top);
  // Radii are limited to half a side: on a 100 x 40 rectangle a radius of 30 stays 30 across and
  // becomes 20 down. An infinite radius is limited too, while NaN passes through the clamp and
  // ends in the plain rectangle below.
  double rx = std::clamp(double(radiusX), 0.0, w / 2), ry = std::clamp(double(radiusY), 0.0, h / 2);
  if (!finite(rx) || !finite(ry) || rx <= 0 || ry <= 0) return createRectangleGeometry(r);
  // Sides are put in order here, so the corners come out right for a swapped rectangle as well.
  double l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
  double rr = l + w, b = t + h;
  Figure f;
  f.start = {l + rx, t};
  f.segments = {
      lineTo(rr - rx, t, true),
      arc(rr - rx, t + ry, rx, ry, -kPi / 2, 0, true),
      lineTo(rr, b - ry, true),
      arc(rr - rx, b - ry, rx, ry, 0, kPi / 2, true),
      lineTo(l + rx, b, true),
      arc(l + rx, b - ry, rx, ry, kPi / 2, kPi, true),
      lineTo(l, t + ry, true),
      arc(l + rx, t + ry, rx, ry, kPi, 1.5 * kPi, true),
  };
  return makeGeometry({std::move(f)}, FillMode::Alternate);
}

GeometryPtr createEllipseGeometry(Point c, float radiusX, float radiusY) {
  Figure f;
  // Starts at angle 0. The fourth arc ends at 2 pi, where unitAt gives exactly (1, 0), so the
  // outline closes on this very point and the duplicate is removed.
  f.start = {double(c.x) + radiusX, c.y};
  for (int q = 0; q < 4; ++q)
    f.segments.push_back(arc(c.x, c.y, radiusX, radiusY, q * kPi / 2, (q + 1) * kPi / 2, true));
  return makeGeometry({std::move(f)}, FillMode::Alternate);
}

GeometryPtr createTransformedGeometry(GeometryPtr source, const Affine& transform) {
  if (!source) return nullptr;
  auto g = std::make_shared<Geometry>(*source);
  // The source's own transform comes first, then the new one, so nested calls add up from the
  // inside out. The source itself is not changed.
  g->transform = source->transform * MatrixD::from(transform);
  return g;
}

// A single point is accepted and gives a geometry that fills nothing; only a null pointer or a
// zero count returns null.
GeometryPtr createPolygonGeometry(const Point* points, size_t count) {
  if (!points || count == 0) return nullptr;
  PathBuilder b;
  b.beginFigure(points[0]);
  b.addLines(points + 1, count - 1);
  b.endFigure(FigureEnd::Closed);
  return b.close();
}

// broken is set by a call out of order and never cleared. The builder's calls report nothing
// themselves; close() answers with null.
struct PathBuilder::State {
  std::vector<Figure> figures;
  FillMode fillMode = FillMode::Alternate;
  bool inFigure = false;
  bool broken = false;
  bool closed = false;
};

PathBuilder::PathBuilder() : state_(std::make_unique<State>()) {}
PathBuilder::~PathBuilder() = default;

void PathBuilder::setFillMode(FillMode mode) { state_->fillMode = mode; }

void PathBuilder::beginFigure(Point start, FigureBegin begin) {
  if (state_->inFigure || state_->closed) state_->broken = true;
  Figure f;
  f.start = {start.x, start.y};
  f.filled = begin == FigureBegin::Filled;
  state_->figures.push_back(std::move(f));
  state_->inFigure = true;
}

void PathBuilder::addLine(Point to) {
  if (!state_->inFigure) {
    state_->broken = true;
    return;
  }
  state_->figures.back().segments.push_back(lineTo(to.x, to.y));
}

void PathBuilder::addLines(const Point* points, size_t count) {
  for (size_t i = 0; points && i < count; ++i) addLine(points[i]);
}

void PathBuilder::addBezier(Point c1, Point c2, Point to) {
  if (!state_->inFigure) {
    state_->broken = true;
    return;
  }
  Segment s;
  s.type = Segment::Type::Bezier;
  s.p[0] = {c1.x, c1.y};
  s.p[1] = {c2.x, c2.y};
  s.p[2] = {to.x, to.y};
  state_->figures.back().segments.push_back(s);
}

// Raised to a cubic, which needs the current point, taken from the end of the last segment or the
// figure's start. From (0,0) over (30,30) to (60,0) the controls become (20,20) and (40,20).
void PathBuilder::addQuadraticBezier(Point c, Point to) {
  if (!state_->inFigure) {
    state_->broken = true;
    return;
  }
  const Figure& f = state_->figures.back();
  PointD from = f.start;
  if (!f.segments.empty()) {
    const Segment& s = f.segments.back();
    from = s.type == Segment::Type::Line     ? s.p[0]
           : s.type == Segment::Type::Bezier ? s.p[2]
                                             : PointD{s.p[0].x + s.p[1].x * std::cos(s.p[2].y),
                                                      s.p[0].y + s.p[1].y * std::sin(s.p[2].y)};
  }
  // The cubic with the same curve: controls two thirds of the way to c.
  Point c1{float(from.x + (c.x - from.x) * 2.0 / 3.0), float(from.y + (c.y - from.y) * 2.0 / 3.0)};
  Point c2{float(to.x + (c.x - to.x) * 2.0 / 3.0), float(to.y + (c.y - to.y) * 2.0 / 3.0)};
  addBezier(c1, c2, to);
}

void PathBuilder::endFigure(FigureEnd end) {
  if (!state_->inFigure) {
    state_->broken = true;
    return;
  }
  state_->figures.back().closed = end == FigureEnd::Closed;
  state_->inFigure = false;
}

GeometryPtr PathBuilder::close() {
  // A figure still open is an error as well. The builder can be closed once; the figures are moved
  // out, and later calls return null.
  if (state_->closed || state_->inFigure || state_->broken) {
    state_->closed = true;
    return nullptr;
  }
  state_->closed = true;
  return makeGeometry(std::move(state_->figures), state_->fillMode);
}

// Maps the geometry's own transform and then `transform` onto the outline, with the tolerance
// measured in the resulting space. A geometry without figures is valid and empty, which callers
// can tell from a failure by the valid flag.
FlatGeometry flatten(const Geometry& g, const Affine& transform, float tolerance) {
  FlatGeometry out;
  out.fillMode = g.fillMode;
  MatrixD m = g.transform * MatrixD::from(transform);
  double tol = tolerance;
  // The negated comparison also refuses a NaN tolerance; very small ones are refused since they
  // would drive the step counts up.
  if (!m.finite() || !(tol > 1e-4) || !finite(tol)) return out;
  Flattener flattener(m, tol);
  for (const Figure& f : *g.figures) {
    FlatFigure ff;
    // One figure that fails discards the rest, so a caller never gets part of a shape.
    if (!flattener.figure(f, ff)) return FlatGeometry{};
    if (!ff.points.empty()) out.figures.push_back(std::move(ff));
  }
  out.valid = true;
  return out;
}

// Measures the flattened outline, so curves count to within kFillTolerance and control points off
// the curve do not widen the box. Figures that are not filled count too.
Rect geometryBounds(const GeometryPtr& geometry, const Affine* transform) {
  if (!geometry) return {};
  FlatGeometry flat = flatten(*geometry, transform ? *transform : Affine{}, kFillTolerance);
  if (!flat.valid) return {};
  double l = INFINITY, t = INFINITY, r = -INFINITY, b = -INFINITY;
  for (const FlatFigure& f : flat.figures)
    for (const PointD& p : f.points) {
      l = std::min(l, p.x);
      t = std::min(t, p.y);
      r = std::max(r, p.x);
      b = std::max(b, p.y);
    }
  // Still at the infinities when there was no point at all.
  if (l > r) return {};
  return {float(l), float(t), float(r), float(b)};
}

// Flattens under the context's own matrix and fills under the identity, which makes the tolerance
// one of device pixels at whatever scale is set. The source, operator and clip are the caller's.
void fillGeometry(cairo_t* cr, const GeometryPtr& geometry) {
  if (!cr || !geometry) return;
  cairo_matrix_t cm;
  cairo_get_matrix(cr, &cm);
  Affine ctm{float(cm.xx), float(cm.yx), float(cm.xy), float(cm.yy), float(cm.x0), float(cm.y0)};
  FlatGeometry flat = flatten(*geometry, ctm, kFillTolerance);
  if (!flat.valid) return;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_new_path(cr);
  bool any = false;
  for (const FlatFigure& f : flat.figures) {
    // Open figures are filled as if closed; fewer than three points enclose no area.
    if (!f.filled || f.points.size() < 3) continue;
    // Cairo holds path coordinates in fixed point, so far-off points are cut away before they
    // reach it.
    Polygon clipped = geometry_detail::clipToGuard(f.points);
    if (clipped.size() < 3) continue;
    cairo_move_to(cr, clipped[0].x, clipped[0].y);
    for (size_t i = 1; i < clipped.size(); ++i) cairo_line_to(cr, clipped[i].x, clipped[i].y);
    cairo_close_path(cr);
    any = true;
  }
  if (any) {
    cairo_set_fill_rule(cr, flat.fillMode == FillMode::Winding ? CAIRO_FILL_RULE_WINDING
                                                               : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  }
  // The path is not part of what cairo_save keeps, so it is cleared by hand, also when nothing was
  // filled. A path the caller had begun is lost.
  cairo_new_path(cr);
  cairo_restore(cr);
}

void fillWithColour(cairo_t* cr, const GeometryPtr& geometry, SolidColour c) {
  if (!cr || !geometry) return;
  // Channels that are not finite, infinity included, become 0.
  auto unit = [](float v) { return std::isfinite(v) ? std::clamp(double(v), 0.0, 1.0) : 0.0; };
  cairo_save(cr);
  cairo_set_source_rgba(cr, unit(c.r), unit(c.g), unit(c.b), unit(c.a));
  fillGeometry(cr, geometry);
  cairo_restore(cr);
}

namespace geometry_detail {

// Cuts the polygon to the square from -g to g on both axes. A polygon already inside comes back
// unchanged; one wholly outside comes back empty, so callers check the size.
Polygon clipToGuard(const Polygon& polygon) {
  const double g = kGuardExtent;
  bool inside = true;
  for (const PointD& p : polygon)
    if (!(std::fabs(p.x) <= g && std::fabs(p.y) <= g)) {
      inside = false;
      break;
    }
  if (inside) return polygon;
  // Clip against the four half-planes in turn; axis 0 is x, 1 is y.
  Polygon cur = polygon, next;
  for (int edge = 0; edge < 4 && !cur.empty(); ++edge) {
    int axis = edge / 2;
    // Edges 0 to 3 keep x <= g, x >= -g, y <= g and y >= -g; the sign lets one comparison serve
    // both sides of an axis.
    double sign = (edge % 2) ? -1.0 : 1.0;  // keep sign * v <= g
    auto value = [axis](const PointD& p) { return axis == 0 ? p.x : p.y; };
    auto in = [&](const PointD& p) { return sign * value(p) <= g; };
    next.clear();
    for (size_t i = 0; i < cur.size(); ++i) {
      const PointD& a = cur[i];
      // Wraps round so that the closing edge is clipped like the others.
      const PointD& b = cur[(i + 1) % cur.size()];
      bool ina = in(a), inb = in(b);
      if (ina) next.push_back(a);
      // The ends lie on different sides, so their values differ and the division below cannot be
      // by zero. An edge from x = 0 to x = 2g crosses at t = 0.5.
      if (ina != inb) {
        // The crossing lies exactly on the boundary; only the other
        // coordinate is interpolated (from huge values it is not exact).
        double t = (sign * g - value(a)) / (value(b) - value(a));
        PointD p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        (axis == 0 ? p.x : p.y) = sign * g;
        next.push_back(p);
      }
    }
    cur.swap(next);
  }
  return cur;
}

// Polygons with fewer than three points are dropped. The result is never null, but it has no
// figures if nothing is left. The points are taken as they are, with the identity transform and
// corners that are not smooth.
GeometryPtr geometryFromPolygons(std::vector<Polygon> polygons, FillMode mode) {
  std::vector<Figure> figures;
  figures.reserve(polygons.size());
  for (Polygon& poly : polygons) {
    if (poly.size() < 3) continue;
    Figure f;
    f.start = poly[0];
    f.segments.reserve(poly.size() - 1);
    for (size_t i = 1; i < poly.size(); ++i) f.segments.push_back(lineTo(poly[i].x, poly[i].y));
    figures.push_back(std::move(f));
  }
  return makeGeometry(std::move(figures), mode);
}

// Sums the cross products of neighbouring points, closing edge included. The unit square (0,0),
// (1,0), (1,1), (0,1) gives 1, so with y pointing down a positive area means clockwise on screen.
// An empty polygon gives 0.
double signedArea(const Polygon& p) {
  double a = 0;
  for (size_t i = 0, n = p.size(); i < n; ++i) {
    const PointD& u = p[i];
    const PointD& v = p[(i + 1) % n];
    a += u.x * v.y - v.x * u.y;
  }
  return a / 2;
}

}  // namespace geometry_detail
}  // namespace ostrel::render
