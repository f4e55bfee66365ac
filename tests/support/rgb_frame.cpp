/*
 * Has ffmpeg write one frame to stdout as raw bytes, then finds pixels in that string by offset.
 */
#include "support/rgb_frame.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/fixtures.h"

namespace ostrel::test {

std::string rgbFrame(const std::string& file, int frame) {
  // The backslash reaches ffmpeg and keeps the comma inside eq() from ending the filter.
  return commandOutput("ffmpeg -v error -nostdin -i " + file + " -vf \"select=eq(n\\," + std::to_string(frame) +
                       ")\" -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
}

Rgb pixelAt(const std::string& rgb, int width, int x, int y) {
  // With width 4, pixel (1, 2) starts at byte 27.
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  if (i + 2 >= rgb.size()) return {-1, -1, -1};
  // Without the casts, bytes above 127 would turn negative where char is signed.
  return {static_cast<uint8_t>(rgb[i]), static_cast<uint8_t>(rgb[i + 1]), static_cast<uint8_t>(rgb[i + 2])};
}

void expectNear(Rgb got, Rgb want, int tolerance) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
}

}  // namespace ostrel::test
