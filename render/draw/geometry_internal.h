// Pieces shared by the geometry files; not for the layers.
#pragma once

#include "geometry.h"

#include <cstddef>
#include <vector>

namespace ostrel::render::geometry_detail {

inline constexpr double kPi = 3.14159265358979323846;

// Polygons are clipped to this square (device or operation space, pixels)
// before they reach Cairo (24.8 fixed point, about +-8 million) or the
// clipper's integer grid. No canvas comes near it, so visible output is exact.
inline constexpr double kGuardExtent = 4194304.0;  // 2^22

// A geometry that flattens to more points than this is refused (drawn as
// nothing): it bounds the memory and time one call can take.
inline constexpr size_t kMaxFlatPoints = size_t{1} << 21;

// Steps per curve segment (a quarter ellipse or one Bezier); enough for a
// radius of ten million pixels at 0.25 px.
inline constexpr int kMaxCurveSteps = 4096;

using Polygon = std::vector<PointD>;

// The polygon clipped to the guard square (Sutherland-Hodgman). Winding
// numbers of points inside the square are unchanged.
Polygon clipToGuard(const Polygon& polygon);

// A path geometry of closed filled line figures.
GeometryPtr geometryFromPolygons(std::vector<Polygon> polygons, FillMode mode);

double signedArea(const Polygon& polygon);

// Boolean operation on two polygon sets, each read with its own fill rule,
// on the clipper's grid. Every input polygon is clipped to the guard square
// first. The result polygons do not overlap: outer contours run with positive
// signed area and holes with negative, so either fill rule fills them.
// `ok` is false when the clipper refused the input.
std::vector<Polygon> booleanOp(const std::vector<Polygon>& subject, FillMode subjectFill,
                               const std::vector<Polygon>& clip, FillMode clipFill,
                               CombineMode mode, bool& ok);

}  // namespace ostrel::render::geometry_detail
