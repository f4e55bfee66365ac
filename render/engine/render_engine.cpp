#include "render_engine.h"

#include <utility>

#include <ostrel/render.h>

#include "layers/glyph_mask_cache.h"
#include "layers/text_layer_cache.h"
#include "platform/text_factory.h"

namespace ostrel::render {
namespace {

RenderEngine engine;

TextureDesc canvasDesc(int32_t width, int32_t height, uint32_t miscFlags) {
  return {width, height, TextureUsage::Default, kBindShaderResource | kBindRenderTarget, 0,
          miscFlags};
}

TextureDesc readbackDesc(int32_t width, int32_t height) {
  return {width, height, TextureUsage::Staging, 0, kCpuAccessRead, 0};
}

bool sizeInRange(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= kMaxTextureDimension &&
         height <= kMaxTextureDimension;
}

}  // namespace

RenderEngine& renderEngine() { return engine; }

int32_t initRenderEngine() {
  RenderEngine& e = engine;
  if (e.gpuDevice) return 1;
  e.gpuDevice = std::make_shared<GpuDevice>();
  e.gpuContext = std::make_shared<GpuContext>();
  e.drawingContext = std::make_shared<DrawingContext>();
  e.interopDevice = std::make_shared<InteropDevice>();
  e.textFactory = createTextFactory();
  return 0;
}

int32_t setCanvasSize(int32_t canvasWidth, int32_t canvasHeight) {
  RenderEngine& e = engine;
  if (!e.gpuDevice || !e.interopDevice || !e.drawingContext) return OSTREL_E_FAIL;
  if (!sizeInRange(canvasWidth, canvasHeight)) return OSTREL_E_INVALIDARG;
  e.canvasTexture.reset();
  e.readbackTexture.reset();
  e.interopTexture.reset();
  e.sharedHandle = -1;
  // The context must not go on drawing into a canvas that is being replaced.
  e.drawingContext->setTarget(nullptr);

  e.canvasTexture = e.gpuDevice->createTexture(canvasDesc(canvasWidth, canvasHeight, kMiscShared));
  e.readbackTexture = e.gpuDevice->createTexture(readbackDesc(canvasWidth, canvasHeight));
  if (!e.canvasTexture || !e.readbackTexture) {
    e.canvasTexture.reset();
    e.readbackTexture.reset();
    return OSTREL_E_OUTOFMEMORY;
  }
  e.sharedHandle = e.canvasTexture->sharedHandle();
  e.interopTexture = e.interopDevice->createTexture(canvasWidth, canvasHeight, e.sharedHandle);
  e.drawingContext->setTarget(e.drawingContext->createBitmapFromTexture(e.canvasTexture, BitmapOptions::Target));
  return 0;
}

namespace {

void forgetOtherExportFrame() {
  RenderEngine& e = engine;
  e.otherCanvasBitmap.reset();
  e.otherCanvasTexture.reset();
  e.otherExportBitmap.reset();
  e.otherExportTexture.reset();
}

// Whether the export configuration makes the two spare canvas-sized
// textures of the fixed canvas, which nothing draws into or reads.
enum class SpareTextures { Make, None };

// The export configuration: a canvas of canvasWidth x canvasHeight, the
// drawing context's target, plus an export texture with its own drawing
// context and a readback buffer of the export size. The results are those
// of InitMainBuf, in the order of its steps.
int32_t makeExportConfiguration(int32_t canvasWidth, int32_t canvasHeight, int32_t exportWidth,
                                int32_t exportHeight, SpareTextures spares) {
  RenderEngine& e = engine;
  if (e.drawingContext) e.drawingContext->setTarget(nullptr);
  e.mainCanvasTexture.reset();
  e.spareTexture1.reset();
  e.spareTexture2.reset();
  e.canvasBitmap.reset();
  e.canvasTexture.reset();
  e.interopTexture.reset();
  e.exportTexture.reset();
  e.exportContext.reset();
  e.readbackTexture.reset();
  forgetOtherExportFrame();
  e.sharedHandle = -1;

  if (!e.gpuDevice) return -1;
  e.mainCanvasTexture = e.gpuDevice->createTexture(canvasDesc(canvasWidth, canvasHeight, kMiscShared));
  if (!e.mainCanvasTexture) return -1;
  e.canvasTexture = e.mainCanvasTexture;
  if (spares == SpareTextures::Make) {
    e.spareTexture1 = e.gpuDevice->createTexture(canvasDesc(canvasWidth, canvasHeight, 0));
    if (!e.spareTexture1) return -2;
    e.spareTexture2 = e.gpuDevice->createTexture(canvasDesc(canvasWidth, canvasHeight, 0));
    if (!e.spareTexture2) return -3;
  }
  e.exportTexture = e.gpuDevice->createTexture(canvasDesc(exportWidth, exportHeight, 0));
  if (!e.exportTexture) return -5;
  e.exportContext = std::make_shared<DrawingContext>();
  e.readbackTexture = e.gpuDevice->createTexture(readbackDesc(exportWidth, exportHeight));
  if (!e.readbackTexture) return -4;

  e.sharedHandle = e.canvasTexture->sharedHandle();
  if (e.interopDevice) {
    e.interopTexture = e.interopDevice->createTexture(canvasWidth, canvasHeight, e.sharedHandle);
  }
  if (e.drawingContext) {
    e.canvasBitmap = e.drawingContext->createBitmapFromTexture(e.canvasTexture, BitmapOptions::Target);
    e.drawingContext->setTarget(e.canvasBitmap);
  }
  e.exportContext->setTarget(
      e.exportContext->createBitmapFromTexture(e.exportTexture, BitmapOptions::Target));
  return 0;
}

}  // namespace

int32_t initMainBuf(int32_t exportWidth, int32_t exportHeight) {
  return makeExportConfiguration(kMainCanvasWidth, kMainCanvasHeight, exportWidth, exportHeight,
                                 SpareTextures::Make);
}

int32_t initExportCanvas(int32_t canvasWidth, int32_t canvasHeight, int32_t exportWidth,
                         int32_t exportHeight) {
  if (canvasWidth < kExportCanvasMinSide || canvasHeight < kExportCanvasMinSide ||
      canvasWidth > kExportCanvasMaxWidth || canvasHeight > kExportCanvasMaxHeight) {
    return OSTREL_E_INVALIDARG;
  }
  return makeExportConfiguration(canvasWidth, canvasHeight, exportWidth, exportHeight,
                                 SpareTextures::None);
}

int32_t swapExportCanvas() {
  RenderEngine& e = engine;
  if (e.frameOpen || !e.mainCanvasTexture || !e.canvasBitmap || !e.exportTexture || !e.exportContext ||
      !e.drawingContext) {
    return OSTREL_E_FAIL;
  }
  if (!e.otherCanvasTexture) {
    const Texture& canvas = *e.mainCanvasTexture;
    const Texture& frame = *e.exportTexture;
    e.otherCanvasTexture = e.gpuDevice->createTexture(canvasDesc(canvas.width(), canvas.height(), 0));
    e.otherExportTexture = e.gpuDevice->createTexture(canvasDesc(frame.width(), frame.height(), 0));
    if (e.otherCanvasTexture && e.otherExportTexture) {
      e.otherCanvasBitmap = e.drawingContext->createBitmapFromTexture(e.otherCanvasTexture, BitmapOptions::Target);
      e.otherExportBitmap = e.exportContext->createBitmapFromTexture(e.otherExportTexture, BitmapOptions::Target);
    }
    if (!e.otherCanvasBitmap || !e.otherExportBitmap) {
      forgetOtherExportFrame();
      return OSTREL_E_OUTOFMEMORY;
    }
  }
  // A preview canvas (SetCanvasSize) that replaced the export canvas for
  // drawing keeps it.
  const bool drawingOnExportCanvas = e.canvasTexture == e.mainCanvasTexture;
  std::swap(e.mainCanvasTexture, e.otherCanvasTexture);
  std::swap(e.canvasBitmap, e.otherCanvasBitmap);
  if (drawingOnExportCanvas) {
    e.canvasTexture = e.mainCanvasTexture;
    e.drawingContext->setTarget(e.canvasBitmap);
  }
  std::swap(e.exportTexture, e.otherExportTexture);
  std::shared_ptr<Bitmap> exportBitmap = e.exportContext->target();
  e.exportContext->setTarget(e.otherExportBitmap);
  e.otherExportBitmap = std::move(exportBitmap);
  return 0;
}

void releaseRenderEngine() {
  RenderEngine& e = engine;
  stopEncoder(e.encoder);
  for (UploadSlot& slot : e.slots) slot.bitmap.reset();
  clearKeptTextLayers();
  clearGlyphMasks();
  e.readbackTexture.reset();
  forgetOtherExportFrame();
  e.exportContext.reset();
  e.exportTexture.reset();
  e.canvasBitmap.reset();
  e.interopTexture.reset();
  e.canvasTexture.reset();
  e.interopDevice.reset();
  e.drawingContext.reset();
  e.gpuContext.reset();
  e.gpuDevice.reset();
  e.textFactory.reset();
  e.sharedHandle = -1;
  e.frameOpen = false;
  e.imageCache.clear();
}

}  // namespace ostrel::render
