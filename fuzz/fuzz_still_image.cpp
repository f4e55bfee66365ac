// Decodes mutated still files (PNG, JPEG, WebP, with the EXIF blocks that
// turn them): a still is either refused with a message naming its file or
// decoded whole, upright, within the size limits.
#include <turbojpeg.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input_file.h"
#include "fuzz_records.h"
#include "graph/png_io.h"
#include "graph/still_image.h"

namespace {

constexpr int kSeedWidth = 24, kSeedHeight = 16;

// Four coloured quarters, opaque, so that a turn shows in the pixels.
std::vector<uint8_t> seedPixels() {
  std::vector<uint8_t> pixels(size_t(kSeedWidth) * kSeedHeight * 4);
  for (int y = 0; y < kSeedHeight; ++y)
    for (int x = 0; x < kSeedWidth; ++x) {
      uint8_t* p = &pixels[(size_t(y) * kSeedWidth + x) * 4];
      const int quarter = (y >= kSeedHeight / 2) * 2 + (x >= kSeedWidth / 2);
      p[0] = quarter == 2 ? 255 : 0, p[1] = quarter == 1 ? 255 : 0, p[2] = quarter == 0 ? 255 : 0, p[3] = 255;
    }
  return pixels;
}

// One small still of each format; the EXIF chunks are found by the
// fuzzer's comparisons from the parsers' chunk names.
void writeSeeds() {
  const std::vector<uint8_t> pixels = seedPixels();
  const std::string folder = std::getenv("OSTREL_FUZZ_SEEDS");
  std::string error;
  if (!ostrel::host::savePng(folder + "/still.png", pixels.data(), kSeedWidth, kSeedHeight, kSeedWidth * 4, error))
    std::abort();
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  if (!tj || tjCompress2(tj, pixels.data(), kSeedWidth, kSeedWidth * 4, kSeedHeight, TJPF_BGRA, &jpeg, &jpegSize,
                         TJSAMP_420, 90, 0) != 0)
    std::abort();
  ostrel::fuzz::writeSeed("still.jpg", jpeg, jpegSize);
  tjFree(jpeg);
  tjDestroy(tj);
  uint8_t* webp = nullptr;
  const size_t webpSize = WebPEncodeLosslessBGRA(pixels.data(), kSeedWidth, kSeedHeight, kSeedWidth * 4, &webp);
  if (webpSize == 0) std::abort();
  ostrel::fuzz::writeSeed("still.webp", webp, webpSize);
  WebPFree(webp);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (std::getenv("OSTREL_FUZZ_SEEDS")) {
    writeSeeds();
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::MemoryFile input(data, size);
  ostrel::host::BgraImage image;
  std::string error;
  const std::string path = input.path();
  if (!ostrel::host::loadStill(path, image, error)) {
    if (error.rfind(path + ": ", 0) != 0) std::abort();  // a refusal names the file
    return 0;
  }
  if (image.width <= 0 || image.height <= 0 || image.width > ostrel::host::kMostStillSide ||
      image.height > ostrel::host::kMostStillSide ||
      int64_t(image.width) * image.height > ostrel::host::kMostStillPixels ||
      image.pixels.size() != size_t(image.width) * image.height * 4)
    std::abort();
  return 0;
}
