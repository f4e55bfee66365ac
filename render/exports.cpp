// The exported entry points of OstrelRender: check arguments, call the
// subsystem, map the result. No exception crosses this boundary.
#include <ostrel/render.h>

#include <sys/wait.h>

#include <new>

#include "engine/bitmap_cache.h"
#include "engine/frame_cycle.h"
#include "engine/render_engine.h"
#include "engine/submit_frame.h"
#include "engine/upload_slots.h"
#include "layers/glyph_mask_cache.h"
#include "layers/image_layer.h"
#include "layers/shape_layer.h"
#include "layers/table_layer.h"
#include "layers/text_layer.h"
#include "layers/text_layer_cache.h"
#include "os/render_log.h"

namespace {

// Runs `work`; an allocation failure inside becomes `failed`.
template <typename Result, typename Work>
Result guarded(Result failed, Work&& work) noexcept {
  // The catch takes every C++ exception, not just a failed allocation: the function is noexcept,
  // so one that got past it would end the process.
  try {
    return work();
  } catch (...) {
    return failed;
  }
}

// The form for entry points that return nothing. A failure is dropped here and the host is not
// told; whatever `work` did before the throw stays done.
template <typename Work>
void guarded(Work&& work) noexcept {
  try {
    work();
  } catch (...) {
  }
}

}  // namespace

using namespace ostrel::render;

// ---- Engine start-up, canvas and release

OSTREL_RENDER_API int32_t InitRenderEngine(void) {
  // Whatever is thrown in here reaches the host as out of memory, whether or not an allocation
  // caused it.
  return guarded(OSTREL_E_OUTOFMEMORY, [] { return initRenderEngine(); });
}

OSTREL_RENDER_API int32_t SetCanvasSize(int32_t canvasWidth, int32_t canvasHeight) {
  return guarded(OSTREL_E_OUTOFMEMORY, [&] { return setCanvasSize(canvasWidth, canvasHeight); });
}

OSTREL_RENDER_API int32_t InitMainBuf(int32_t exportWidth, int32_t exportHeight) {
  return guarded(int32_t(-1), [&] { return initMainBuf(exportWidth, exportHeight); });
}

OSTREL_RENDER_API int32_t InitExportCanvas(int32_t canvasWidth, int32_t canvasHeight,
                                           int32_t exportWidth, int32_t exportHeight) {
  return guarded(int32_t(-1), [&] {
    return initExportCanvas(canvasWidth, canvasHeight, exportWidth, exportHeight);
  });
}

OSTREL_RENDER_API void ReleaseRenderEngine(void) {
  guarded([] {
    releaseRenderEngine();
    // The text layers' kept drawings and glyph masks belong to the layers,
    // which depend on the engine and not the other way round.
    clearKeptTextLayers();
    clearGlyphMasks();
  });
}

// ---- Upload slots

OSTREL_RENDER_API int32_t InitBuf(int32_t slotWidth, int32_t slotHeight, int32_t slotCount) {
  // Every slot gives up its surfaces before new ones are made, so the host must fetch its write
  // pointers again after this call. Counts above 32 are cut to 32. A negative result tells how far
  // it got: for slot 3, -4 means no write surface and -103 no draw surface, while slots 0 to 2
  // stay usable.
  return guarded(int32_t(-1), [&] { return initBuf(slotWidth, slotHeight, slotCount); });
}

// Needs no guard, as it only checks the range and reads the stored pointer. The result is null for
// a slot outside 0 to 31 or one without locked pixels.
OSTREL_RENDER_API void* GetVramPtr(int32_t slot) { return getVramPtr(slot); }

OSTREL_RENDER_API void* PrepareSlot(int32_t slot) {
  // The cast is needed: a bare nullptr would make the deduced result type nullptr_t, to which the
  // slot's void* does not convert. Writers must go on with the returned pointer, since the write
  // surface is unlocked for the copy and locked anew.
  return guarded(static_cast<void*>(nullptr), [&] { return prepareSlot(slot); });
}

OSTREL_RENDER_API void* SwapSlotMemory(int32_t slot) {
  // Trades the two surfaces' memory where possible and copies otherwise, so the write pointer may
  // differ after each call and the old one must not be used again.
  return guarded(static_cast<void*>(nullptr), [&] { return swapSlotMemory(slot); });
}

// ---- Frame cycle, readback and interop

OSTREL_RENDER_API void BeginFrame(float red, float green, float blue, float alpha) {
  guarded([&] { beginFrame(red, green, blue, alpha); });
}

OSTREL_RENDER_API void BeginFrameClearingRect(float red, float green, float blue, float alpha, int32_t x,
                                              int32_t y, int32_t width, int32_t height) {
  guarded([&] { beginFrameClearingRect(red, green, blue, alpha, x, y, width, height); });
}

OSTREL_RENDER_API int32_t EndFrame(void) {
  return guarded(OSTREL_E_FAIL, [] { return endFrame(); });
}

OSTREL_RENDER_API int32_t GetFramePixels(void* destination, int32_t byteCount) {
  return guarded(OSTREL_E_FAIL, [&] { return getFramePixels(destination, byteCount); });
}

OSTREL_RENDER_API const InteropSurface* GetInteropSurface(void) { return getInteropSurface(); }

// ---- Render log

OSTREL_RENDER_API void SetLogPath(const char* path) {
  guarded([&] { setLogPath(path); });
}

// ---- Bitmap cache

OSTREL_RENDER_API void ClearCache(void) {
  guarded([] { clearCache(); });
}

// ---- Image layer

OSTREL_RENDER_API void DrawImageFrame(int32_t slot, intptr_t source, int32_t imageKey,
                                      int32_t sourceMode, int32_t sourceWidth,
                                      int32_t sourceHeight, float width, float height,
                                      float centerX, float centerY, float rotation, float scale,
                                      float opacity, int32_t pixelFormat, float cropX, float cropY,
                                      float cropWidth, float cropHeight) {
  // The fields are filled by position, so this list must keep the order of ImageLayerParams. Two
  // neighbours of one type, such as width and height, would change places without a compile error.
  const ImageLayerParams params{slot,   source,  imageKey, sourceMode, sourceWidth, sourceHeight,
                                width,  height,  centerX,  centerY,    rotation,    scale,
                                opacity, pixelFormat, cropX, cropY,    cropWidth,   cropHeight};
  guarded([&] { drawImageFrame(params); });
}

// ---- Shape layer

OSTREL_RENDER_API void DrawShapeFrame(intptr_t reserved, int32_t kind, float fillR, float fillG,
                                      float fillB, float fillA, float strokeR, float strokeG,
                                      float strokeB, float strokeWidth, int32_t lineJoin,
                                      float centerX, float centerY, float width, float height,
                                      float rotation, float scale, float opacity, float param1,
                                      float param2, float param3, int32_t seed) {
  // Filled by position in the order of ShapeArgs, like the image parameters; `reserved` is not
  // passed on.
  const ShapeArgs args{kind,    fillR,   fillG,   fillB,  fillA,    strokeR, strokeG, strokeB,
                       strokeWidth, lineJoin, centerX, centerY, width, height, rotation, scale,
                       opacity, param1,  param2,  param3, seed};
  guarded([&] { drawShapeFrame(args); });
}

// ---- Text layer

OSTREL_RENDER_API void DrawTextLayer(const TextLayerRecord* layer, const TextCharRecord* chars) {
  guarded([&] { drawTextLayerFrame(layer, chars); });
}

// ---- Table layer

OSTREL_RENDER_API void DrawTableLayer(const TableLayerRecord* table) {
  // The engine is fetched inside the guard and handed over, where the image and shape layers fetch
  // it themselves.
  guarded([&] { drawTableLayer(renderEngine(), table); });
}

// ---- Encoder pipe

OSTREL_RENDER_API int32_t StartEncoder(const char* commandLine, int32_t frameWidth,
                                       int32_t frameHeight, int32_t fitMode) {
  return guarded(OSTREL_E_FAIL, [&] {
    // The same start as StartEncoderWithFormat, with the pixel format fixed to BGRA.
    return startEncoderForEngine(commandLine, frameWidth, frameHeight, fitMode, OSTREL_ENCODER_BGRA);
  });
}

OSTREL_RENDER_API int32_t StartEncoderWithFormat(const char* commandLine, int32_t frameWidth,
                                                 int32_t frameHeight, int32_t fitMode, int32_t pixelFormat) {
  return guarded(OSTREL_E_FAIL, [&] {
    return startEncoderForEngine(commandLine, frameWidth, frameHeight, fitMode, pixelFormat);
  });
}

OSTREL_RENDER_API int32_t SubmitFrame(void) {
  return guarded(OSTREL_E_FAIL, [] { return submitFrame(); });
}

OSTREL_RENDER_API void StopEncoder(void) {
  // The encoder's wait status is dropped; StopEncoderWithStatus is the call that reports it.
  guarded([] { stopEncoderForEngine(); });
}

OSTREL_RENDER_API int32_t StopEncoderWithStatus(int32_t* exitStatus) {
  // Stays -1 when the stop throws, so an exception reads the same as a stop that gave no wait
  // status.
  int status = -1;
  guarded([&] { status = stopEncoderForEngine(); });
  int32_t code = -1;
  // Turns the wait status into one number as shells do: an encoder that exits with 3 gives 3, and
  // one killed by signal 9 gives 128 + 9 = 137. Without a wait status the code stays -1.
  if (status >= 0) code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  // Written on failure too, so the host never reads a stale value; the pointer may be null.
  if (exitStatus) *exitStatus = code;
  // The result sorts the outcome into three: -1 for no status, 0 for a clean exit, 1 for an
  // encoder that ran but ended with another code or by a signal.
  if (status < 0) return -1;
  return code == 0 ? 0 : 1;
}

OSTREL_RENDER_API int32_t GetExportFrame(int32_t fitMode, const uint8_t** pixels, int32_t* pitch) {
  // Refused before anything is written. Past this check both outputs are cleared first, so a throw
  // before exportFrame sets them leaves null and 0 instead of the caller's old values.
  if (!pixels || !pitch) return OSTREL_E_INVALIDARG;
  *pixels = nullptr;
  *pitch = 0;
  return guarded(OSTREL_E_FAIL, [&] { return exportFrame(fitMode, pixels, pitch); });
}

OSTREL_RENDER_API int32_t SwapExportCanvas(void) {
  return guarded(OSTREL_E_FAIL, [] { return swapExportCanvas(); });
}

OSTREL_RENDER_API void SetEncoderPipeSplicing(int32_t enabled) {
  // Any nonzero value turns splicing on, so 1 and -1 mean the same.
  guarded([&] { setEncoderPipeSplicing(enabled != 0); });
}
