// The frame cycle behind BeginFrame, EndFrame, GetFramePixels and
// GetInteropSurface.
#pragma once

#include <ostrel/render.h>

#include <cstdint>

namespace ostrel::render {

void beginFrame(float red, float green, float blue, float alpha);
void beginFrameClearingRect(float red, float green, float blue, float alpha, int32_t x, int32_t y,
                            int32_t width, int32_t height);
int32_t endFrame();
int32_t getFramePixels(void* destination, int32_t byteCount);
const InteropSurface* getInteropSurface();

}  // namespace ostrel::render
