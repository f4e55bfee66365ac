/*
 * Sends the canvas to the encoder as a BGRA frame. submitFrame draws the canvas bitmap into the
 * export texture, copies that to the readback texture, maps it and packs its rows into a buffer
 * taken from the encoder pipe, which it then hands over. The encoder must have been started, and
 * the export and readback textures must have exactly its frame size. The state is shared through
 * the one RenderEngine.
 */
#include "encoder/submit_frame.h"

#include <ostrel/render.h>

#include <cinttypes>
#include <cstring>

#include "encoder/encoder_pipe.h"
#include "engine/render_engine.h"
#include "engine/render_log.h"

namespace ostrel::render {

// Keeps the canvas's proportions in modes 1 and 2 and centres it; what sticks out is cropped, what
// is left over becomes bars. Mode 1 for a 1080 x 1080 frame: scaledW = 1920, m = 420, so the
// rectangle runs from -420 to 1500 and loses 420 columns a side. Mode 2 for 1080 x 1920: scaledH =
// 607.5, m = 656.25, so it runs from 656.25 to 1263.75 between two bars.
RectF fitRectangle(int32_t fitMode, int32_t width, int32_t height) {
  const float w = float(width), h = float(height);
  const float canvasW = float(kMainCanvasWidth), canvasH = float(kMainCanvasHeight);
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

int32_t startEncoderForEngine(const char* commandLine, int32_t frameWidth, int32_t frameHeight,
                              int32_t fitMode) {
  return startEncoder(renderEngine().encoder, commandLine, frameWidth, frameHeight, fitMode,
                      logFileDescriptor());
}

void stopEncoderForEngine() { stopEncoder(renderEngine().encoder); }

int32_t submitFrame() {
  RenderEngine& e = renderEngine();
  EncoderPipe& encoder = e.encoder;
  WriteLog("[SubmitFrame] Start\n");
  if (!e.d3dContext || !e.canvasTexture || !e.readbackTexture || !e.exportTexture ||
      !canTakeFrames(encoder)) {
    return OSTREL_E_FAIL;
  }
  // The rows copied below are those of the readback texture: a frame of
  // another size would read past them or send a picture of the wrong shape.
  const Texture& readback = *e.readbackTexture;
  if (readback.width() != encoder.frameWidth || readback.height() != encoder.frameHeight ||
      e.exportTexture->width() != encoder.frameWidth ||
      e.exportTexture->height() != encoder.frameHeight) {
    WriteLog("[SubmitFrame] FATAL: Size Mismatch (Export %dx%d, Frame %dx%d)\n",
             int(e.exportTexture->width()), int(e.exportTexture->height()),
             int(encoder.frameWidth), int(encoder.frameHeight));
    return OSTREL_E_FAIL;
  }

  // Scale and read back before waiting for the buffer, so that this work
  // overlaps with the writing of the previous frame.
  if (e.exportContext && e.canvasBitmap) {
    DrawingContext& context = *e.exportContext;
    context.beginDraw();
    context.setTransform(Matrix3x2F{});
    // The bars that fitRectangle may leave show this black; without it they would keep the
    // previous frame's pixels.
    context.clear({0.0f, 0.0f, 0.0f, 1.0f});
    const RectF destination = fitRectangle(encoder.fitMode, encoder.frameWidth, encoder.frameHeight);
    context.drawBitmap(*e.canvasBitmap, &destination, 1.0f, InterpolationMode::Linear, nullptr);
    context.endDraw();
  }
  // The order matters: the copy must have finished on the GPU before the mapped rows hold this
  // frame.
  e.d3dContext->copyResource(*e.readbackTexture, *e.exportTexture);
  if (e.d3dDevice) waitForGpu(*e.d3dDevice, *e.d3dContext);

  MappedSubresource mapped;
  if (!e.d3dContext->map(*e.readbackTexture, MapMode::Read, &mapped)) {
    WriteLog("[SubmitFrame] FATAL: Map Failed\n");
    return OSTREL_E_FAIL;
  }
  // As the platform's runtime prints %p: 16 upper-case hexadecimal digits.
  WriteLog("[SubmitFrame] Map Success (Pointer: %016" PRIXPTR ")\n",
           reinterpret_cast<uintptr_t>(mapped.data));

  // Taken only after the last check that can fail, so a buffer taken here is always handed over
  // below.
  uint8_t* frame = takeFrameBuffer(encoder);
  const size_t rowBytes = size_t(encoder.frameWidth) * 4;
  // The mapped rows may be padded, the encoder's are not. With a width of 1000 and a pitch of
  // 4096, row 1 is read at 4096 and written at 4000.
  if (mapped.rowPitch == rowBytes) {
    std::memcpy(frame, mapped.data, rowBytes * size_t(encoder.frameHeight));
  } else {
    for (int32_t row = 0; row < encoder.frameHeight; ++row)
      std::memcpy(frame + size_t(row) * rowBytes, mapped.data + size_t(row) * mapped.rowPitch,
                  rowBytes);
  }
  WriteLog("[SubmitFrame] Memcpy Done (%llu bytes)\n",
           static_cast<unsigned long long>(uint64_t(encoder.frameHeight) * encoder.frameWidth * 4));
  e.d3dContext->unmap(*e.readbackTexture);
  handOverFrame(encoder);
  return 0;
}

}  // namespace ostrel::render
