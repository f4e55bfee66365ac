#include "engine/submit_frame.h"

#include <ostrel/render.h>

#include <cairo.h>

#include <cinttypes>

#include "encoder/encoder_pipe.h"
#include "encoder/frame_format.h"
#include "engine/render_engine.h"
#include "os/render_log.h"

namespace ostrel::render {

Rect fitRectangle(int32_t fitMode, int32_t canvasWidth, int32_t canvasHeight, int32_t width,
                   int32_t height) {
  const float w = float(width), h = float(height);
  const float canvasW = float(canvasWidth), canvasH = float(canvasHeight);
  if (fitMode == 1) {
    const float scaledW = h / canvasH * canvasW;
    const float m = (scaledW - w) * 0.5f;
    return {-m, 0.0f, scaledW - m, h};
  }
  if (fitMode == 2) {
    const float scaledH = w / canvasW * canvasH;
    const float m = (h - scaledH) * 0.5f;
    return {0.0f, m, w, scaledH + m};
  }
  return {0.0f, 0.0f, w, h};
}

namespace {

// The canvas drawn over opaque black is, in premultiplied pixels, the
// canvas's colour with alpha 1: black adds nothing to the colour and fills up
// the alpha. So the canvas is drawn with the source operator (the bars, when
// there are any, cleared to black first) and copyOpaque sets the alpha on the
// way out (writeEncoderFrame); that saves a clear and the read of the target that "over" needs.
// Partly covered pixels at a bar's edge come out the same too: the source
// operator blends them with the black below as "over" would, up to alpha.
void drawOverBlack(DrawingContext& context, const Bitmap& canvas, int32_t fitMode, int32_t width,
                   int32_t height) {
  const Rect destination = fitRectangle(fitMode, canvas.width(), canvas.height(), width, height);
  const bool coversFrame = destination.left <= 0.0f && destination.top <= 0.0f &&
                           destination.right >= float(width) && destination.bottom >= float(height);
  context.beginDraw();
  context.setTransform(Affine{});
  if (!coversFrame) context.clear({0.0f, 0.0f, 0.0f, 1.0f});
  if (cairo_t* cr = context.cairo()) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    context.drawBitmap(canvas, &destination, 1.0f, InterpolationMode::Linear, nullptr);
    cairo_restore(cr);
  }
  context.endDraw();
}

void logCopyDone(const EncoderPipe& encoder) {
  WriteLog("[SubmitFrame] Memcpy Done (%llu bytes)\n",
           static_cast<unsigned long long>(encoder.handOver->frameBytes));
}

}  // namespace

int32_t startEncoderForEngine(const char* commandLine, int32_t frameWidth, int32_t frameHeight,
                              int32_t fitMode, int32_t pixelFormat) {
  return startEncoder(renderEngine().encoder, commandLine, frameWidth, frameHeight, fitMode, pixelFormat,
                      logFileDescriptor());
}

int stopEncoderForEngine() { return stopEncoder(renderEngine().encoder); }

int32_t exportFrame(int32_t fitMode, const uint8_t** pixels, int32_t* pitch) {
  RenderEngine& e = renderEngine();
  if (!e.canvasSurface || !e.exportSurface) return OSTREL_E_FAIL;
  if (e.drawingContext) e.drawingContext->settle();
  const Surface& canvas = e.mainCanvasSurface ? *e.mainCanvasSurface : *e.canvasSurface;
  const Surface& target = *e.exportSurface;
  // A canvas of the export size is the frame itself: no scaled copy.
  if (canvas.width() == target.width() && canvas.height() == target.height()) {
    *pixels = canvas.pixels();
    *pitch = int32_t(canvas.rowPitch());
    return 0;
  }
  if (!e.exportContext || !e.canvasBitmap) return OSTREL_E_FAIL;
  drawOverBlack(*e.exportContext, *e.canvasBitmap, fitMode, target.width(), target.height());
  *pixels = target.pixels();
  *pitch = int32_t(target.rowPitch());
  return 0;
}

void setEncoderPipeSplicing(bool enabled) { renderEngine().encoder.spliceFrames = enabled; }

int32_t submitFrame() {
  RenderEngine& e = renderEngine();
  EncoderPipe& encoder = e.encoder;
  WriteLog("[SubmitFrame] Start\n");
  if (!e.started || !e.canvasSurface || !e.readbackSurface || !e.exportSurface ||
      !canTakeFrames(encoder)) {
    return OSTREL_E_FAIL;
  }
  // The frame is the top-left frameWidth x frameHeight of the export
  // surface, read at the readback's pitch: an export size smaller than the
  // frame would read past its rows; a larger one leaves the rest unread.
  const Surface& readback = *e.readbackSurface;
  if (readback.width() < encoder.frameWidth || readback.height() < encoder.frameHeight ||
      e.exportSurface->width() < encoder.frameWidth ||
      e.exportSurface->height() < encoder.frameHeight) {
    WriteLog("[SubmitFrame] FATAL: Size Mismatch (Export %dx%d, Frame %dx%d)\n",
             int(e.exportSurface->width()), int(e.exportSurface->height()),
             int(encoder.frameWidth), int(encoder.frameHeight));
    return OSTREL_E_FAIL;
  }

  // A frame still open may hold a clear not yet written out.
  if (e.drawingContext) e.drawingContext->settle();
  uint8_t* frame = fillBuffer(encoder);
  // A frame of the canvas's own size is the canvas over black, whatever the
  // fit: every fit rectangle is then the whole canvas, drawn one to one. Its
  // rows go straight from the canvas into the hand-over buffer, without the
  // scaled draw and the readback copy, which would give the same bytes. The
  // canvas is the export configuration's, the one the scaled draw reads,
  // also after a preview canvas (SetCanvasSize) has replaced it for drawing.
  const Surface& canvas = e.mainCanvasSurface ? *e.mainCanvasSurface : *e.canvasSurface;
  if (canvas.width() == encoder.frameWidth && canvas.height() == encoder.frameHeight) {
    WriteLog("[SubmitFrame] Map Success (Pointer: %016" PRIXPTR ")\n",
             reinterpret_cast<uintptr_t>(canvas.pixels()));
    writeEncoderFrame(encoder.pixelFormat, frame, canvas.pixels(), canvas.rowPitch(), encoder.frameWidth,
                      encoder.frameHeight);
    logCopyDone(encoder);
    handOverFrame(encoder);
    return 0;
  }

  // Scale, read back and copy before waiting for the writer, so that all of
  // this overlaps with the writing of the previous frame.
  if (e.exportContext && e.canvasBitmap) {
    drawOverBlack(*e.exportContext, *e.canvasBitmap, encoder.fitMode, encoder.frameWidth, encoder.frameHeight);
  }
  copySurface(*e.readbackSurface, *e.exportSurface);

  const uint8_t* pixels = e.readbackSurface->lockForHost(HostAccess::Read);
  if (!pixels) {
    WriteLog("[SubmitFrame] FATAL: Map Failed\n");
    return OSTREL_E_FAIL;
  }
  // As the platform's runtime prints %p: 16 upper-case hexadecimal digits.
  WriteLog("[SubmitFrame] Map Success (Pointer: %016" PRIXPTR ")\n",
           reinterpret_cast<uintptr_t>(pixels));

  writeEncoderFrame(encoder.pixelFormat, frame, pixels, e.readbackSurface->rowPitch(), encoder.frameWidth,
                    encoder.frameHeight);
  logCopyDone(encoder);
  e.readbackSurface->unlock();
  handOverFrame(encoder);
  return 0;
}

}  // namespace ostrel::render
