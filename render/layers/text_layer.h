// The text layer: per-character outlines in one opacity group rotated about
// the layer centre, painted as plate, blurred shadow of the silhouette (text
// with its outermost edge), edge bands outermost first, and fills last.
// Nothing survives a call: formats, layouts, sinks, outlines and the shadow
// source are made during the call (fonts are cached by the text platform).
#pragma once

#include <ostrel/render.h>

#include <cairo.h>

#include "../platform/geometry.h"

namespace ostrel::render {

// The character matrix: skew (x' = x - y tan(skew), about pivotX on the
// baseline), then scale about the pivot, then rotation about the pivot, then
// translation by (x, y).
Matrix3x2F characterMatrix(const TextCharRecord& c);

// The active edges: walked from the first, stopping at the first whose
// enabled is not exactly 1. edgeReach[k] is the sum of the widths of edges
// 0..k; lastEdge is the outermost active edge, -1 when none.
struct EdgeWalk {
  float edgeReach[5];
  int lastEdge;
};
EdgeWalk walkEdges(const TextEdgeRecord (&edges)[5]);

// opacity when it is at least 0.01, else 1.
float alphaDivisor(float opacity);

// Draws the layer into `cr` (the frame's drawing context) and leaves its
// matrix at the identity. `chars` holds layer.charCount records (it may be
// null when charCount <= 0). A null cr draws nothing.
void drawTextLayer(cairo_t* cr, const TextLayerRecord& layer, const TextCharRecord* chars);

}  // namespace ostrel::render
