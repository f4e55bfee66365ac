#include "frame_cycle.h"

#include <algorithm>
#include <cstring>

#include "render_engine.h"

namespace ostrel::render {

namespace {

// Opens a frame, closing one still open first; the drawing context, or null
// before the engine is started.
DrawingContext* openFrame() {
  RenderEngine& e = renderEngine();
  if (!e.drawingContext) return nullptr;
  if (e.frameOpen) e.drawingContext->endDraw();
  e.frameOpen = true;
  e.drawingContext->beginDraw();
  return e.drawingContext.get();
}

// EndFrame's result for a drawing: the numbers include/ostrel/render.h gives
// a host (0x88990001: no canvas to draw into).
int32_t endFrameResult(DrawResult result) {
  switch (result) {
    case DrawResult::Done:
      return 0;
    case DrawResult::NotDrawing:
      return int32_t(0x88990001u);
    case DrawResult::PushesLeftOpen:
      return int32_t(0x88990016u);
    case DrawResult::CairoFailed:
      break;
  }
  return OSTREL_E_FAIL;
}

}  // namespace

void beginFrame(float red, float green, float blue, float alpha) {
  if (DrawingContext* context = openFrame()) context->clear({red, green, blue, alpha});
}

void beginFrameClearingRect(float red, float green, float blue, float alpha, int32_t x, int32_t y,
                            int32_t width, int32_t height) {
  if (DrawingContext* context = openFrame()) context->clearRect({red, green, blue, alpha}, x, y, width, height);
}

int32_t endFrame() {
  RenderEngine& e = renderEngine();
  if (!e.frameOpen) return 1;
  e.frameOpen = false;
  const int32_t result = e.drawingContext ? endFrameResult(e.drawingContext->endDraw()) : OSTREL_E_FAIL;
  return result;
}

int32_t getFramePixels(void* destination, int32_t byteCount) {
  RenderEngine& e = renderEngine();
  if (!e.started || !e.canvasSurface || !e.readbackSurface || !destination ||
      byteCount < 0) {
    return OSTREL_E_FAIL;
  }
  // A frame still open may hold a clear not yet written out.
  if (e.drawingContext) e.drawingContext->settle();
  // A readback buffer of another size cannot take a copy of the canvas; what
  // it holds would not be this frame.
  if (!copySurface(*e.readbackSurface, *e.canvasSurface)) return OSTREL_E_FAIL;
  const uint8_t* pixels = e.readbackSurface->lockForHost(HostAccess::Read);
  if (!pixels) return OSTREL_E_FAIL;
  std::memcpy(destination, pixels, std::min(size_t(byteCount), e.readbackSurface->byteSize()));
  e.readbackSurface->unlock();
  return 0;
}

const InteropSurface* getInteropSurface() {
  RenderEngine& e = renderEngine();
  return e.hostView ? e.hostView->description() : nullptr;
}

}  // namespace ostrel::render
