// Opens mutated media bytes and reads them every way a host does: frame
// fetch into a target, thumbnails into a buffer, export reading to the end,
// then closes. Any crash, sanitizer report or leak is a fault of ours or of
// how we drive FFmpeg.
#include <cstdint>
#include <vector>

#include <ostrel/media.h>

#include "fuzz_input_file.h"

namespace {

constexpr int32_t kSlot = 3;
constexpr int32_t kTargetWidth = 640;
constexpr int32_t kTargetHeight = 480;
// Longer walks add nothing but time; the fixtures have at most 150 frames.
constexpr int kMaxSequentialCalls = 3000;

std::vector<uint8_t>& target() {
  static std::vector<uint8_t> pixels(size_t(kTargetWidth) * kTargetHeight * 4);
  return pixels;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetGlobalVideoTargetPointer(kSlot, target().data(), kTargetWidth, kTargetHeight);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::MemoryFile file(data, size);
  const uint64_t h = ostrel::fuzz::inputHash(data, size);
  const int32_t divisor = 1 + int32_t(h % 3);

  MediaContext* ctx = nullptr;
  if (OpenMedia(file.path(), &ctx, 0, divisor, kSlot) != 0) return 0;
  int32_t width = 0, height = 0, bpp = 0;
  double fps = 0;
  int64_t frames = 0;
  GetVideoInfo(ctx, &width, &height, &bpp, &fps, &frames);

  double seconds = 0;
  const int64_t last = frames > 0 ? frames - 1 : 0;
  const int64_t picks[] = {0, last, int64_t(h >> 8) % (last + 2), -1, last + 5};
  for (int64_t n : picks) GetFrameAt(ctx, n, 0, 0, &seconds);

  const int64_t pixels = int64_t(width) * height;
  if (pixels > 0 && pixels <= 4096 * 4096) {
    std::vector<uint8_t> thumb(size_t(pixels) * 4);
    for (int64_t n : {int64_t(0), int64_t(h >> 16) % (last + 1), last})
      GetFrameAtSamune(ctx, n, thumb.data(), int32_t(thumb.size()), &seconds);
    GetFrameAtSamune(ctx, 0, thumb.data(), 16, &seconds);  // too small
  }

  ExportSeek(ctx, 0, 0, 0, &seconds);
  for (int i = 0; i < kMaxSequentialCalls; ++i) {
    const int32_t r = GetNextFrameSequential(ctx, 0, 0, &seconds);
    if (r == 2 || r < 0) break;
  }
  GetFrameFastForward(ctx, last, 0, 0, &seconds);
  CloseMedia(ctx);
  return 0;
}
