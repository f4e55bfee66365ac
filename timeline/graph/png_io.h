// PNG files through Cairo: still images for the scene, and the PNGs the host
// writes (contact sheet, waveform plot).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::host {

struct BgraImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // premultiplied B, G, R, A, rows of width * 4 bytes
};

// Loads a PNG; false with `error` set when it cannot be read.
bool loadPng(const std::string& path, BgraImage& image, std::string& error);

// Writes premultiplied BGRA rows (pitch bytes apart) as a PNG.
bool savePng(const std::string& path, const uint8_t* pixels, int width, int height, int pitch,
             std::string& error);

}  // namespace ostrel::host
