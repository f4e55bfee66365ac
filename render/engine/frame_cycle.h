// The frame cycle behind BeginFrame, EndFrame, GetFramePixels and
// GetInteropSurface.
#pragma once

#include <ostrel/render.h>

#include <cstdint>

namespace ostrel::render {

void beginFrame(float red, float green, float blue, float alpha);
int32_t endFrame();
int32_t getFramePixels(void* destination, int32_t byteCount);
const InteropSurface* getInteropSurface();

}  // namespace ostrel::render
