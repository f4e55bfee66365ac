// Image layer speed on a 1920 x 1080 canvas: a full-frame slot draw at 0.9x,
// the same turned by 10 degrees, four cached images, and one frame cycle with
// readback. The unrotated draw is the reference of the rotated one; the
// readback is set beside a plain copy of the same bytes.
//
//   build/bin/bench_image_layer [iterations]
#include <ostrel/render.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

// Milliseconds per call of `work`: the best of five rounds of `n` calls.
template <typename Work>
double msPerCall(int n, Work&& work) {
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) work();
    const std::chrono::duration<double, std::milli> spent =
        std::chrono::steady_clock::now() - start;
    best = std::min(best, spent.count() / n);
  }
  return best;
}

// Opaque pixels with structure, so that sampling has real work.
void fillFrame(uint8_t* p, int w, int h, int seed) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x, p += 4) {
      p[0] = uint8_t(x * 3 + seed);
      p[1] = uint8_t(y * 5 + x);
      p[2] = uint8_t((x ^ y) + seed);
      p[3] = 255;
    }
  }
}

void drawSlot(float rotation) {
  DrawImageFrame(0, 0, 1, 1, kW, kH, kW, kH, kW / 2.0f, kH / 2.0f, rotation, 0.9f, 1, 0, 0, 0, kW,
                 kH);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  if (InitRenderEngine() != 0 || SetCanvasSize(kW, kH) != 0 || InitBuf(kW, kH, 1) != 1) {
    std::fprintf(stderr, "engine set-up failed\n");
    return 1;
  }
  fillFrame(static_cast<uint8_t*>(GetVramPtr(0)), kW, kH, 7);
  PrepareSlot(0);

  constexpr int kImageW = 640, kImageH = 360;
  std::vector<std::vector<uint8_t>> images(4, std::vector<uint8_t>(size_t(kImageW) * kImageH * 4));
  for (int i = 0; i < 4; ++i) fillFrame(images[i].data(), kImageW, kImageH, 40 * i);

  BeginFrame(0, 0, 0, 1);
  // Rounds of the two alternate, so that a busy machine slows both alike.
  double unrotated = 1e30, rotated = 1e30;
  for (int round = 0; round < 5; ++round) {
    unrotated = std::min(unrotated, msPerCall(n / 5 + 1, [] { drawSlot(0); }));
    rotated = std::min(rotated, msPerCall(n / 5 + 1, [] { drawSlot(10); }));
  }
  const double cached = msPerCall(n, [&] {
    for (int i = 0; i < 4; ++i) {
      DrawImageFrame(0, intptr_t(images[i].data()), 100 + i, 0, kImageW, kImageH, 480, 270,
                     300.0f + 440 * i, 200.0f + 200 * i, 0, 1, 0.8f, 0, 0, 0, kImageW, kImageH);
    }
  });
  EndFrame();

  std::vector<uint8_t> pixels(size_t(kW) * kH * 4);
  const double cycle = msPerCall(n, [&] {
    BeginFrame(0, 0, 0, 1);
    EndFrame();
    GetFramePixels(pixels.data(), int32_t(pixels.size()));
  });
  std::vector<uint8_t> copy(pixels.size());
  const double plainCopy = msPerCall(n, [&] {
    std::memcpy(copy.data(), pixels.data(), pixels.size());
    std::memcpy(pixels.data(), copy.data(), pixels.size());
  });

  std::printf("image layer on a %d x %d canvas, best of 5 x %d calls\n", kW, kH, n);
  std::printf("  slot draw 0.9x unrotated      %8.3f ms\n", unrotated);
  std::printf("  slot draw 0.9x rotated 10 deg %8.3f ms\n", rotated);
  std::printf("  four cached images 480x270    %8.3f ms\n", cached);
  std::printf("  frame cycle with readback     %8.3f ms   (two plain copies of the frame: %.3f ms)\n",
              cycle, plainCopy);
  std::printf("ratio rotated / unrotated: %.2f (goal <= 2)\n", rotated / unrotated);
  ReleaseRenderEngine();
  InitBuf(1, 1, 0);
  return 0;
}
