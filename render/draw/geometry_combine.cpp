// Boolean combination of geometries with the Clipper polygon library.
#include <polyclipping/clipper.hpp>

#include <cmath>

#include "geometry.h"
#include "geometry_internal.h"

namespace ostrel::render {

namespace geometry_detail {
namespace {

// Clipper works on integers: 1/1024 px is far below what antialiasing shows,
// and the guard square times this stays well inside the clipper's range.
constexpr double kGridScale = 1024.0;

// Clips before scaling: the guard extent 2^22 times 1024 is 2^32, already past 32 bits, hence the
// 64-bit llround. A coordinate of 1.5 px becomes 1536.
ClipperLib::Paths toClipper(const std::vector<Polygon>& polygons) {
  ClipperLib::Paths paths;
  paths.reserve(polygons.size());
  for (const Polygon& poly : polygons) {
    Polygon clipped = clipToGuard(poly);
    // A polygon wholly outside the guard square ends up here with too few points, so the returned
    // paths need not match the input by index.
    if (clipped.size() < 3) continue;
    ClipperLib::Path path;
    path.reserve(clipped.size());
    for (const PointD& p : clipped)
      path.emplace_back(static_cast<ClipperLib::cInt>(std::llround(p.x * kGridScale)),
                        static_cast<ClipperLib::cInt>(std::llround(p.y * kGridScale)));
    paths.push_back(std::move(path));
  }
  return paths;
}

// For two nested contours running the same way, the inner area has winding number 2: Winding fills
// it, Alternate leaves a hole.
ClipperLib::PolyFillType fillType(FillMode mode) {
  return mode == FillMode::Winding ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd;
}

ClipperLib::ClipType clipType(CombineMode mode) {
  switch (mode) {
    case CombineMode::Union: return ClipperLib::ctUnion;
    case CombineMode::Intersect: return ClipperLib::ctIntersection;
    case CombineMode::Xor: return ClipperLib::ctXor;
    // Exclude leaves the switch for the shared return, so every path yields a value. The
    // difference is subject minus clip, the one mode where swapping the operands changes the area.
    case CombineMode::Exclude: break;
  }
  return ClipperLib::ctDifference;
}

}  // namespace

std::vector<Polygon> booleanOp(const std::vector<Polygon>& subject, FillMode subjectFill,
                               const std::vector<Polygon>& clip, FillMode clipFill,
                               CombineMode mode, bool& ok) {
  // Stays false until the whole solution is converted, so the early return and the catch both
  // report failure.
  ok = false;
  std::vector<Polygon> result;
  try {
    ClipperLib::Clipper clipper;
    ClipperLib::Paths s = toClipper(subject), c = toClipper(clip);
    if (s.empty() && c.empty()) {  // the clipper calls that a failure
      ok = true;
      return result;
    }
    if (!s.empty()) clipper.AddPaths(s, ClipperLib::ptSubject, true);
    // One side may be empty: widen passes no clip polygons and gets the union of its own pieces.
    if (!c.empty()) clipper.AddPaths(c, ClipperLib::ptClip, true);
    ClipperLib::Paths solution;
    if (!clipper.Execute(clipType(mode), solution, fillType(subjectFill), fillType(clipFill)))
      return result;
    result.reserve(solution.size());
    for (const ClipperLib::Path& path : solution) {
      Polygon poly;
      poly.reserve(path.size());
      for (const ClipperLib::IntPoint& p : path)
        poly.push_back({double(p.X) / kGridScale, double(p.Y) / kGridScale});
      result.push_back(std::move(poly));
    }
    ok = true;
  } catch (const std::exception&) {
    // The clipper throws on coordinates out of its range; the guard square
    // keeps them in, so this is only a last line of defence.
    result.clear();
  }
  return result;
}

}  // namespace geometry_detail

namespace {

// Moves the points out of `flat`, so call it once per geometry. Hollow figures are dropped; open
// ones are kept, since filling closes them.
std::vector<geometry_detail::Polygon> filledPolygons(FlatGeometry& flat) {
  std::vector<geometry_detail::Polygon> polys;
  for (FlatFigure& f : flat.figures)
    if (f.filled && f.points.size() >= 3) polys.push_back(std::move(f.points));
  return polys;
}

}  // namespace

GeometryPtr combineWithGeometry(const GeometryPtr& geometry, const GeometryPtr& input,
                                CombineMode mode, const Affine* inputTransform,
                                float tolerance) {
  if (!geometry || !input) return nullptr;
  FlatGeometry a = flatten(*geometry, Affine{}, tolerance);
  FlatGeometry b = flatten(*input, inputTransform ? *inputTransform : Affine{}, tolerance);
  // An operand without filled figures can still be valid and goes on as an empty set, so a Union
  // with it keeps the other's area.
  if (!a.valid || !b.valid) return nullptr;
  bool ok = false;
  // The moves leave fillMode untouched, so the order in which these arguments are evaluated does
  // not matter.
  auto polys = geometry_detail::booleanOp(filledPolygons(a), a.fillMode, filledPolygons(b),
                                          b.fillMode, mode, ok);
  if (!ok) return nullptr;
  return geometry_detail::geometryFromPolygons(std::move(polys), FillMode::Winding);
}

}  // namespace ostrel::render
