/*
 * Owns the single RenderEngine and builds, swaps and releases its surfaces. initRenderEngine comes
 * first; after it, either setCanvasSize makes a canvas with a readback buffer of the same size, or
 * the export calls make a canvas, an export surface with its own drawing context, and a readback
 * buffer of the export size. In each case the main drawing context is pointed at the new canvas
 * through a target bitmap. swapExportCanvas then alternates between two canvas and export pairs.
 */
#include "render_engine.h"

#include <utility>

#include <ostrel/render.h>

#include "draw/text_factory.h"

namespace ostrel::render {
namespace {

RenderEngine engine;

SurfaceDesc canvasDesc(int32_t width, int32_t height, Sharing sharing) {
  return {width, height, HostAccess::None, sharing};
}

SurfaceDesc readbackDesc(int32_t width, int32_t height) {
  return {width, height, HostAccess::Read, Sharing::Private};
}

// Both ends count: a side of 1 and a side of kMaxSurfaceSide pass, 0 does not.
bool sizeInRange(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= kMaxSurfaceSide &&
         height <= kMaxSurfaceSide;
}

}  // namespace

RenderEngine& renderEngine() { return engine; }

int32_t initRenderEngine() {
  RenderEngine& e = engine;
  // A second start changes nothing and returns 1, so the existing context and its target survive.
  if (e.started) return 1;
  e.started = true;
  e.drawingContext = std::make_shared<DrawingContext>();
  e.textFactory = createTextFactory();
  return 0;
}

// Replaces the current canvas but leaves mainCanvasSurface and canvasBitmap alone, so an export
// canvas outlives a switch to a preview canvas. The readback buffer, however, takes the new canvas
// size. A refused size returns before anything is released.
int32_t setCanvasSize(int32_t canvasWidth, int32_t canvasHeight) {
  RenderEngine& e = engine;
  if (!e.started || !e.drawingContext) return OSTREL_E_FAIL;
  if (!sizeInRange(canvasWidth, canvasHeight)) return OSTREL_E_INVALIDARG;
  e.canvasSurface.reset();
  e.readbackSurface.reset();
  e.hostView.reset();
  e.sharedHandle = -1;
  // The context must not go on drawing into a canvas that is being replaced.
  e.drawingContext->setTarget(nullptr);

  e.canvasSurface = Surface::create(canvasDesc(canvasWidth, canvasHeight, Sharing::Shared));
  e.readbackSurface = Surface::create(readbackDesc(canvasWidth, canvasHeight));
  // Both surfaces or neither: if one fails, the other is dropped too, and the context stays
  // without a target.
  if (!e.canvasSurface || !e.readbackSurface) {
    e.canvasSurface.reset();
    e.readbackSurface.reset();
    return OSTREL_E_OUTOFMEMORY;
  }
  e.sharedHandle = e.canvasSurface->sharedHandle();
  e.hostView = HostView::open(e.sharedHandle, canvasWidth, canvasHeight);
  e.drawingContext->setTarget(e.drawingContext->createBitmapOverSurface(e.canvasSurface, BitmapOptions::Target));
  return 0;
}

namespace {

// Drops the second frame as a whole. Its surfaces have the sizes of the configuration they were
// made for, so a new configuration must not swap them in; swapExportCanvas makes them again when
// otherCanvasSurface is empty.
void forgetOtherExportFrame() {
  RenderEngine& e = engine;
  e.otherCanvasBitmap.reset();
  e.otherCanvasSurface.reset();
  e.otherExportBitmap.reset();
  e.otherExportSurface.reset();
}

// Whether the export configuration makes the two spare canvas-sized
// surfaces of the fixed canvas, which nothing draws into or reads.
enum class SpareSurfaces { Make, None };

// The export configuration: a canvas of canvasWidth x canvasHeight, the
// drawing context's target, plus an export surface with its own drawing
// context and a readback buffer of the export size. The results are those
// of InitMainBuf, in the order of its steps.
int32_t makeExportConfiguration(int32_t canvasWidth, int32_t canvasHeight, int32_t exportWidth,
                                int32_t exportHeight, SpareSurfaces spares) {
  RenderEngine& e = engine;
  // Detached first, so that the context does not keep drawing into the old canvas. The old
  // configuration is gone before the started check and the first allocation, so a failed call does
  // not bring it back.
  if (e.drawingContext) e.drawingContext->setTarget(nullptr);
  e.mainCanvasSurface.reset();
  e.spareSurface1.reset();
  e.spareSurface2.reset();
  e.canvasBitmap.reset();
  e.canvasSurface.reset();
  e.hostView.reset();
  e.exportSurface.reset();
  e.exportContext.reset();
  e.readbackSurface.reset();
  forgetOtherExportFrame();
  e.sharedHandle = -1;

  if (!e.started) return -1;
  e.mainCanvasSurface = Surface::create(canvasDesc(canvasWidth, canvasHeight, Sharing::Shared));
  if (!e.mainCanvasSurface) return -1;
  // Two references to one surface. swapExportCanvas compares them to tell whether drawing still
  // goes to the export canvas.
  e.canvasSurface = e.mainCanvasSurface;
  if (spares == SpareSurfaces::Make) {
    e.spareSurface1 = Surface::create(canvasDesc(canvasWidth, canvasHeight, Sharing::Private));
    if (!e.spareSurface1) return -2;
    e.spareSurface2 = Surface::create(canvasDesc(canvasWidth, canvasHeight, Sharing::Private));
    if (!e.spareSurface2) return -3;
  }
  e.exportSurface = Surface::create(canvasDesc(exportWidth, exportHeight, Sharing::Private));
  if (!e.exportSurface) return -5;
  e.exportContext = std::make_shared<DrawingContext>();
  e.readbackSurface = Surface::create(readbackDesc(exportWidth, exportHeight));
  if (!e.readbackSurface) return -4;

  // Reached only when all surfaces exist; after a negative result sharedHandle is still -1 and
  // hostView empty.
  e.sharedHandle = e.canvasSurface->sharedHandle();
  e.hostView = HostView::open(e.sharedHandle, canvasWidth, canvasHeight);
  if (e.drawingContext) {
    e.canvasBitmap = e.drawingContext->createBitmapOverSurface(e.canvasSurface, BitmapOptions::Target);
    e.drawingContext->setTarget(e.canvasBitmap);
  }
  e.exportContext->setTarget(
      e.exportContext->createBitmapOverSurface(e.exportSurface, BitmapOptions::Target));
  return 0;
}

}  // namespace

int32_t initMainBuf(int32_t exportWidth, int32_t exportHeight) {
  return makeExportConfiguration(kMainCanvasWidth, kMainCanvasHeight, exportWidth, exportHeight,
                                 SpareSurfaces::Make);
}

int32_t initExportCanvas(int32_t canvasWidth, int32_t canvasHeight, int32_t exportWidth,
                         int32_t exportHeight) {
  // The limits themselves are allowed. A refused size returns before makeExportConfiguration, so
  // the present configuration stays intact.
  if (canvasWidth < kExportCanvasMinSide || canvasHeight < kExportCanvasMinSide ||
      canvasWidth > kExportCanvasMaxWidth || canvasHeight > kExportCanvasMaxHeight) {
    return OSTREL_E_INVALIDARG;
  }
  return makeExportConfiguration(canvasWidth, canvasHeight, exportWidth, exportHeight,
                                 SpareSurfaces::None);
}

// Exchanges the canvas and export surface in use with a second pair, so that the next frame can be
// drawn while the last one's pixels stay untouched. Refused while a frame is open, because the
// target would change in the middle of a drawing.
int32_t swapExportCanvas() {
  RenderEngine& e = engine;
  if (e.frameOpen || !e.mainCanvasSurface || !e.canvasBitmap || !e.exportSurface || !e.exportContext ||
      !e.drawingContext) {
    return OSTREL_E_FAIL;
  }
  if (!e.otherCanvasSurface) {
    const Surface& canvas = *e.mainCanvasSurface;
    const Surface& frame = *e.exportSurface;
    e.otherCanvasSurface = Surface::create(canvasDesc(canvas.width(), canvas.height(), Sharing::Private));
    e.otherExportSurface = Surface::create(canvasDesc(frame.width(), frame.height(), Sharing::Private));
    if (e.otherCanvasSurface && e.otherExportSurface) {
      e.otherCanvasBitmap = e.drawingContext->createBitmapOverSurface(e.otherCanvasSurface, BitmapOptions::Target);
      e.otherExportBitmap = e.exportContext->createBitmapOverSurface(e.otherExportSurface, BitmapOptions::Target);
    }
    // Also catches a failed surface, since the bitmaps are then not made. Clearing everything lets
    // the next call try again from the start.
    if (!e.otherCanvasBitmap || !e.otherExportBitmap) {
      forgetOtherExportFrame();
      return OSTREL_E_OUTOFMEMORY;
    }
  }
  // A preview canvas (SetCanvasSize) that replaced the export canvas for
  // drawing keeps it.
  const bool drawingOnExportCanvas = e.canvasSurface == e.mainCanvasSurface;
  // A surface and the bitmap over it move together; swapping only one would make drawing and
  // export use different canvases.
  std::swap(e.mainCanvasSurface, e.otherCanvasSurface);
  std::swap(e.canvasBitmap, e.otherCanvasBitmap);
  if (drawingOnExportCanvas) {
    e.canvasSurface = e.mainCanvasSurface;
    e.drawingContext->setTarget(e.canvasBitmap);
  }
  std::swap(e.exportSurface, e.otherExportSurface);
  // The export bitmap in use is held here only as the context's target, so it is fetched before
  // setTarget replaces it. With A in use and B spare, one call leaves B in use and A spare, and
  // the next call reverses that.
  std::shared_ptr<Bitmap> exportBitmap = e.exportContext->target();
  e.exportContext->setTarget(e.otherExportBitmap);
  e.otherExportBitmap = std::move(exportBitmap);
  return 0;
}

void releaseRenderEngine() {
  RenderEngine& e = engine;
  // The encoder stops first, while the surfaces and contexts still exist.
  stopEncoder(e.encoder);
  for (UploadSlot& slot : e.slots) slot.bitmap.reset();
  e.readbackSurface.reset();
  forgetOtherExportFrame();
  e.exportContext.reset();
  e.exportSurface.reset();
  e.canvasBitmap.reset();
  e.hostView.reset();
  e.canvasSurface.reset();
  e.drawingContext.reset();
  // Lets a later initRenderEngine start again with a new drawing context and text factory.
  e.started = false;
  e.textFactory.reset();
  e.sharedHandle = -1;
  e.frameOpen = false;
  e.imageCache.clear();
}

}  // namespace ostrel::render
