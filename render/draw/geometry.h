// Vector geometries for the layers: rectangles, rounded rectangles, ellipses,
// paths of line and Bezier figures, transformed geometries, boolean
// combinations and widening, filled into a Cairo context.
//
// Geometries keep their curves exact (arcs and Bezier segments) and are
// flattened only when an operation needs polygons: combination and widening
// flatten at the tolerance the caller gives (0.25 px in the layers), filling
// flattens at kFillTolerance in device space. Combination results are true
// polygon geometries computed with the Clipper library on a 1/1024 px grid.
//
// Coordinates are float pixels, y downward. Geometries are immutable and
// shared; a null GeometryPtr is "could not be made" and every operation
// accepts it and yields nothing.
#pragma once

#include <cairo.h>

#include <memory>
#include <vector>

namespace ostrel::render {

struct Point {
  float x = 0, y = 0;
};

struct Rect {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// A 3 x 2 affine matrix applied to row vectors: x' = x*m11 + y*m21 + dx,
// y' = x*m12 + y*m22 + dy. a * b applies a first, then b.
struct Affine {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  static Affine identity() { return {}; }
  static Affine translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static Affine scale(float sx, float sy, Point center);
  // Degrees, clockwise on screen (y downward), about center.
  static Affine rotation(float degrees, Point center);
  // Skews by angleX degrees along x and angleY along y, about center.
  static Affine skew(float angleX, float angleY, Point center);

  Point transformPoint(Point p) const {
    return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy};
  }
  bool isIdentity() const {
    return m11 == 1 && m12 == 0 && m21 == 0 && m22 == 1 && dx == 0 && dy == 0;
  }
};
Affine operator*(const Affine& a, const Affine& b);

enum class FillMode { Alternate, Winding };
enum class FigureBegin { Filled, Hollow };
enum class FigureEnd { Open, Closed };
enum class CombineMode { Union, Intersect, Xor, Exclude };
enum class CapStyle { Flat = 0, Square = 1, Round = 2, Triangle = 3 };
// Codes as the host passes them.
enum class LineJoin { Miter = 0, Bevel = 1, Round = 2, MiterOrBevel = 3 };

// Solid strokes only. miterLimit is in half stroke widths (how far a miter
// tip may reach from its vertex); values below 1 count as 1.
struct StrokeStyle {
  CapStyle startCap = CapStyle::Flat;
  CapStyle endCap = CapStyle::Flat;
  CapStyle dashCap = CapStyle::Flat;
  LineJoin lineJoin = LineJoin::Miter;
  float miterLimit = 10.0f;
};

class Geometry;
using GeometryPtr = std::shared_ptr<const Geometry>;

// Fill flattening of curves, in device pixels: fine enough that filled curves
// show no facets.
inline constexpr float kFillTolerance = 0.1f;

// The one flattening tolerance the layers use for combination and widening.
inline constexpr float kLayerFlatteningTolerance = 0.25f;

GeometryPtr createRectangleGeometry(Rect rect);
// Radii are clamped to half the rectangle's width and height.
GeometryPtr createRoundedRectangleGeometry(Rect rect, float radiusX, float radiusY);
GeometryPtr createEllipseGeometry(Point center, float radiusX, float radiusY);
// The source seen through `transform` (applied after any transform it has).
GeometryPtr createTransformedGeometry(GeometryPtr source, const Affine& transform);

// Builds a path geometry figure by figure, as a geometry sink does:
//   beginFigure, addLine/addBezier..., endFigure, ..., close().
// close() yields null when the calls were out of order (a segment outside a
// figure, an unended figure). Default fill mode: Alternate (even-odd).
class PathBuilder {
 public:
  PathBuilder();
  ~PathBuilder();
  PathBuilder(const PathBuilder&) = delete;
  PathBuilder& operator=(const PathBuilder&) = delete;

  void setFillMode(FillMode mode);
  void beginFigure(Point start, FigureBegin begin = FigureBegin::Filled);
  void addLine(Point to);
  void addLines(const Point* points, size_t count);
  void addBezier(Point control1, Point control2, Point to);
  void addQuadraticBezier(Point control, Point to);
  void endFigure(FigureEnd end = FigureEnd::Closed);
  GeometryPtr close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A closed filled polygon with straight edges (shorthand for PathBuilder).
GeometryPtr createPolygonGeometry(const Point* points, size_t count);

// `geometry` combined with `input` (seen through inputTransform when given),
// both flattened at `tolerance`; the result is a polygon geometry in
// `geometry`'s space. Null when either operand is null or unusable.
GeometryPtr combineWithGeometry(const GeometryPtr& geometry, const GeometryPtr& input,
                                CombineMode mode, const Affine* inputTransform,
                                float tolerance);

// The area a stroke of `strokeWidth` along every figure of `geometry` covers
// (geometry first seen through worldTransform when given), flattened at
// `tolerance`. Closed figures get joins all round, open figures the start and
// end caps. A null style means the default StrokeStyle.
GeometryPtr widen(const GeometryPtr& geometry, float strokeWidth, const StrokeStyle* style,
                  const Affine* worldTransform, float tolerance);

struct PointD {
  double x = 0, y = 0;
};

// One flattened figure: its points in order; closed figures repeat no point.
struct FlatFigure {
  std::vector<PointD> points;
  std::vector<bool> smooth;  // per point: inside a curve (no corner there)
  bool closed = true;
  bool filled = true;
};
struct FlatGeometry {
  std::vector<FlatFigure> figures;
  FillMode fillMode = FillMode::Alternate;
  bool valid = false;  // false: a non-finite value or a size past the limits
};

// Flattens `geometry` seen through `transform` so that no point of a curve
// lies farther than `tolerance` from the polyline.
FlatGeometry flatten(const Geometry& geometry, const Affine& transform, float tolerance);

// Bounds of the geometry seen through transform (flattened at kFillTolerance);
// empty rectangle (all zero) for an empty or unusable geometry.
Rect geometryBounds(const GeometryPtr& geometry, const Affine* transform);

// Fills the geometry with cr's current source, operator and antialias, seen
// through cr's current matrix. The path of cr is replaced.
void fillGeometry(cairo_t* cr, const GeometryPtr& geometry);

// A straight-alpha colour, components nominally 0-1.
struct SolidColour {
  float r = 0, g = 0, b = 0, a = 0;
};

// fillGeometry with a solid colour (cr's source is restored afterwards).
// Components are clamped to 0-1; a non-finite component counts as 0.
void fillWithColour(cairo_t* cr, const GeometryPtr& geometry, SolidColour colour);

}  // namespace ostrel::render
