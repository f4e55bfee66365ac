// The table layer: one table drawn onto the open frame from a host's block
// (see TableLayerRecord in the public header) -- cell backgrounds, the
// selection highlight, fitted cell images from the image cache, grid and
// border, wrapped cell texts and the caption, as one group with the table's
// opacity.
#pragma once

#include <ostrel/render.h>

namespace ostrel::render {

struct RenderEngine;

// Draws nothing unless a frame is open on the engine's drawing context. Leaves
// the context with the identity transform and nothing pushed.
void drawTableLayer(RenderEngine& engine, const TableLayerRecord* table);

}  // namespace ostrel::render
