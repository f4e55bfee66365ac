// The text layer: per-character outlines in one opacity group rotated about
// the layer centre, painted as plate, blurred shadow of the silhouette (text
// with its outermost edge), edge bands outermost first, and fills last.
// Formats, layouts, sinks and the shadow source are made during the call;
// glyph outlines and each character's coverage masks are kept across calls
// (glyph_mask_cache.h), fonts by the text code of draw/.
#pragma once

#include <ostrel/render.h>

#include "../draw/drawing_context.h"
#include "../draw/geometry.h"

namespace ostrel::render {

// The character matrix: skew (x' = x - y tan(skew), about pivotX on the
// baseline), then scale about the pivot, then rotation about the pivot, then
// translation by (x, y).
Affine characterMatrix(const TextCharRecord& c);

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

// Draws the layer with `context` (which is drawing) and leaves its transform
// at the identity. `chars` holds layer.charCount records (it may be null when
// charCount <= 0).
void drawTextLayer(DrawingContext& context, const TextLayerRecord& layer, const TextCharRecord* chars);

// DrawTextLayer: draws with the engine's drawing context when a frame is
// open, the context and the text factory exist and both pointers are set;
// otherwise nothing.
void drawTextLayerFrame(const TextLayerRecord* layer, const TextCharRecord* chars);

}  // namespace ostrel::render
