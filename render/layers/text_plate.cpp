// The plate behind a text layer: a filled box with an optional border in one
// of five styles. Borders are outer figures minus the box, so they lie wholly
// outside it.
#include "text_plate.h"

#include <cmath>

#include "../draw/geometry.h"

namespace ostrel::render {

namespace {

enum class PlateStyle : int32_t { Box = 0, RoundedBox = 1, Bars = 2, Slanted = 3, Brackets = 4 };

GeometryPtr quad(Point a, Point b, Point c, Point d) {
  const Point pts[] = {a, b, c, d};
  return createPolygonGeometry(pts, 4);
}

GeometryPtr minus(const GeometryPtr& outer, const GeometryPtr& inner) {
  return combineWithGeometry(outer, inner, CombineMode::Exclude, nullptr, kLayerFlatteningTolerance);
}

}  // namespace

void DrawTextPlate(cairo_t* cr, const TextPlateRecord& plate) {
  if (!cr || plate.enabled == 0) return;
  auto style = static_cast<PlateStyle>(plate.style);
  if (plate.style < 0 || plate.style > 4) return;

  const float l = std::round(plate.x), t = std::round(plate.y);
  const float r = l + std::round(plate.width), b = t + std::round(plate.height);
  const float h = std::round(plate.height), bw = std::round(plate.borderWidth);
  const float rad = std::round(plate.radius);
  const SolidColour fill{plate.fillR, plate.fillG, plate.fillB, plate.alpha * plate.fillOpacity};
  const SolidColour border{plate.borderR, plate.borderG, plate.borderB, plate.alpha};

  // The parallelogram of the slanted styles: top edge rad px right of the bottom.
  auto slanted = [&] { return quad({l, t}, {r + rad, t}, {r, b}, {l - rad, b}); };

  if (plate.fillOpacity > 0) {
    GeometryPtr shape;
    switch (style) {
      case PlateStyle::Box:
      case PlateStyle::Bars: shape = createRectangleGeometry({l, t, r, b}); break;
      case PlateStyle::RoundedBox: shape = createRoundedRectangleGeometry({l, t, r, b}, rad, rad); break;
      case PlateStyle::Slanted:
      case PlateStyle::Brackets: shape = slanted(); break;
    }
    fillWithColour(cr, shape, fill);
  }

  if (!(bw > 0)) return;
  switch (style) {
    case PlateStyle::Box:
      fillWithColour(cr,
                     minus(createRectangleGeometry({l - bw, t - bw, r + bw, b + bw}),
                           createRectangleGeometry({l, t, r, b})),
                     border);
      break;
    case PlateStyle::RoundedBox:
      fillWithColour(cr,
                     minus(createRoundedRectangleGeometry({l - bw, t - bw, r + bw, b + bw}, rad + bw, rad + bw),
                           createRoundedRectangleGeometry({l, t, r, b}, rad, rad)),
                     border);
      break;
    case PlateStyle::Bars:
      fillWithColour(cr, createRectangleGeometry({l, t - bw, r, t}), border);
      fillWithColour(cr, createRectangleGeometry({l, b, r, b + bw}), border);
      break;
    case PlateStyle::Slanted: {
      // The outer figure keeps the inner one's side angle.
      float e = h > 0 ? (2 * bw + h) * rad / h : rad;
      GeometryPtr outer = quad({l - bw, t - bw}, {r + e + bw, t - bw}, {r + bw, b + bw}, {l - e - bw, b + bw});
      fillWithColour(cr, minus(outer, slanted()), border);
      break;
    }
    case PlateStyle::Brackets: {
      // Two slanted bars bw wide, 15 px clear of the box, in one path.
      PathBuilder path;
      const Point left[] = {{l - 15 - bw, t}, {l - 15, t}, {l - 15 - rad, b}, {l - 15 - rad - bw, b}};
      const Point right[] = {{r + 15 + rad, t}, {r + 15 + rad + bw, t}, {r + 15 + bw, b}, {r + 15, b}};
      for (const Point* fig : {left, right}) {
        path.beginFigure(fig[0]);
        path.addLines(fig + 1, 3);
        path.endFigure(FigureEnd::Closed);
      }
      fillWithColour(cr, path.close(), border);
      break;
    }
  }
}

void DrawTextPlate(DrawingContext& context, const TextPlateRecord& plate) {
  if (cairo_t* cr = context.cairo()) DrawTextPlate(cr, plate);
}

}  // namespace ostrel::render
