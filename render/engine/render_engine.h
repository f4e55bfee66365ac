// The RenderEngine: the one engine state of the library, in static storage
// from load to unload, reached through renderEngine(). Every member that
// holds an object holds one reference of its own; all are empty at load.
//
// All members are used by the rendering thread only (the host calls every
// export from one thread). The engine knows nothing of the layers that draw
// with it (layers/ include engine/, never the other way round).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <ostrel/render.h>

#include "encoder/encoder_pipe.h"
#include "engine/image_cache.h"
#include "engine/upload_slot.h"
#include "draw/bitmap.h"
#include "draw/drawing_context.h"
#include "draw/host_view.h"
#include "draw/surface.h"

namespace ostrel::render {

// The text factory (fonts and layouts, draw/text_factory.h); made by the
// engine at start, null until then.
struct TextFactory;

// Size of InitMainBuf's canvas.
inline constexpr int32_t kMainCanvasWidth = 1920;
inline constexpr int32_t kMainCanvasHeight = 1080;
// The canvas sizes InitExportCanvas takes: up to 8K UHD, the largest frame
// the common encoders' levels hold (a canvas of 132 MB).
inline constexpr int32_t kExportCanvasMinSide = OSTREL_EXPORT_CANVAS_MIN_SIDE;
inline constexpr int32_t kExportCanvasMaxWidth = OSTREL_EXPORT_CANVAS_MAX_WIDTH;
inline constexpr int32_t kExportCanvasMaxHeight = OSTREL_EXPORT_CANVAS_MAX_HEIGHT;

struct RenderEngine {
  // True between InitRenderEngine and ReleaseRenderEngine.
  bool started = false;
  // The main drawing context; its target is the canvas.
  std::shared_ptr<DrawingContext> drawingContext;
  std::shared_ptr<TextFactory> textFactory;

  // The current canvas (shared: a memfd).
  std::shared_ptr<Surface> canvasSurface;
  // The canvas of the export configuration (InitMainBuf's 1920 x 1080, or
  // InitExportCanvas's size); the same surface as canvasSurface right after
  // it.
  std::shared_ptr<Surface> mainCanvasSurface;
  // Made by InitMainBuf (not by InitExportCanvas), as its results -2 and -3
  // promise; nothing draws into them or reads them.
  std::shared_ptr<Surface> spareSurface1;
  std::shared_ptr<Surface> spareSurface2;
  // Target bitmap over the export configuration's canvas, kept: the scaling
  // source of SubmitFrame.
  std::shared_ptr<Bitmap> canvasBitmap;
  // The memfd of canvasSurface (owned by the surface), or -1.
  int sharedHandle = -1;
  std::shared_ptr<HostView> hostView;
  // Host-readable copy target: canvas size after SetCanvasSize, export size
  // after InitMainBuf and InitExportCanvas.
  std::shared_ptr<Surface> readbackSurface;
  // Export size; the target of exportContext.
  std::shared_ptr<Surface> exportSurface;
  std::shared_ptr<DrawingContext> exportContext;
  // The second frame of SwapExportCanvas, made on its first call: a canvas
  // and an export surface of the sizes above with their target bitmaps,
  // which change places with the ones in use at each call.
  std::shared_ptr<Surface> otherCanvasSurface;
  std::shared_ptr<Bitmap> otherCanvasBitmap;
  std::shared_ptr<Surface> otherExportSurface;
  std::shared_ptr<Bitmap> otherExportBitmap;

  // True between BeginFrame and EndFrame.
  bool frameOpen = false;
  UploadSlot slots[kSlotCount];
  ImageCache imageCache;
  // Widening of 24-bit host pixels; keeps its capacity between calls.
  std::vector<uint8_t> conversionBuffer;
  EncoderPipe encoder;
};

// The engine of this process.
RenderEngine& renderEngine();

// The engine operations behind the exports of the same names (see
// include/ostrel/render.h for their results).
int32_t initRenderEngine();
int32_t setCanvasSize(int32_t canvasWidth, int32_t canvasHeight);
int32_t initMainBuf(int32_t exportWidth, int32_t exportHeight);
int32_t initExportCanvas(int32_t canvasWidth, int32_t canvasHeight, int32_t exportWidth,
                         int32_t exportHeight);
int32_t swapExportCanvas();
void releaseRenderEngine();

}  // namespace ostrel::render
