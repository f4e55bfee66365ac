// The image layer: one image (an upload slot's frame, a cached host image or
// a solid colour) placed in a box, cropped, rotated and scaled about the box
// centre, drawn with an opacity.
#pragma once

#include <cstdint>

namespace ostrel::render {

struct ImageLayerParams {
  int32_t slot;
  intptr_t source;
  int32_t imageKey;
  int32_t sourceMode;
  int32_t sourceWidth;
  int32_t sourceHeight;
  float width;
  float height;
  float centerX;
  float centerY;
  float rotation;
  float scale;
  float opacity;
  int32_t pixelFormat;
  float cropX;
  float cropY;
  float cropWidth;
  float cropHeight;
};

void drawImageFrame(const ImageLayerParams& p);

}  // namespace ostrel::render
