// DrawShapeFrame on the engine's open frame.
#include "shape_layer.h"

#include "engine/render_engine.h"

namespace ostrel::render {

void drawShapeFrame(const ShapeArgs& args) {
  RenderEngine& engine = renderEngine();
  if (!engine.frameOpen || !engine.drawingContext) return;
  drawShapeOn(*engine.drawingContext, args);
}

}  // namespace ostrel::render
