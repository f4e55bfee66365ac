// The engine side of the encoder pipe: StartEncoder, SubmitFrame and
// StopEncoder over the RenderEngine.
#pragma once

#include <cstdint>

#include "draw/geometry.h"

namespace ostrel::render {

int32_t startEncoderForEngine(const char* commandLine, int32_t frameWidth, int32_t frameHeight,
                              int32_t fitMode, int32_t pixelFormat);
// Scales the export configuration's canvas into the export surface, reads it
// back and hands it to the writer (see SubmitFrame in include/ostrel/render.h).
int32_t submitFrame();
// The encoder program's wait status, or -1 when none ran.
int stopEncoderForEngine();
// The composed frame at the export size for a writer in this process (see
// GetExportFrame in include/ostrel/render.h).
int32_t exportFrame(int32_t fitMode, const uint8_t** pixels, int32_t* pitch);
void setEncoderPipeSplicing(bool enabled);

// Where a canvas of canvasWidth x canvasHeight lands in a frame of
// width x height pixels: 1 fits the height, 2 the width, anything else
// stretches.
Rect fitRectangle(int32_t fitMode, int32_t canvasWidth, int32_t canvasHeight, int32_t width,
                   int32_t height);

}  // namespace ostrel::render
