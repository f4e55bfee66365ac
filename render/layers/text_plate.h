// DrawTextPlate: the plate a text layer puts behind its characters.
#pragma once

#include <cairo.h>
#include <ostrel/render.h>

#include "../draw/drawing_context.h"

namespace ostrel::render {

// Draws the plate of `plate` (nothing when it is not enabled or its style is
// unknown) onto `cr`: seen through cr's current matrix, into cr's current
// target or group, so a text layer calls it after setting its rotation and
// pushing its opacity group. Fill first, then the border. cr's matrix and
// source are as before afterwards, its path is cleared. A null cr draws
// nothing.
void DrawTextPlate(cairo_t* cr, const TextPlateRecord& plate);

// The same on a drawing context: through its current transform, into its
// open layer. Nothing while it is not drawing.
void DrawTextPlate(DrawingContext& context, const TextPlateRecord& plate);

}  // namespace ostrel::render
