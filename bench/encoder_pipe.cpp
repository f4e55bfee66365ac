// Throughput of the encoder pipe: 300 SubmitFrame calls at 1920 x 1080 into
// `cat > /dev/null`, against a plain loop that writes the same bytes into the
// same kind of pipe (16 MiB buffer, same child) in the same run. Prints the
// frames per second of both and their ratio; each side runs five times and
// its best round counts, which keeps the figure steady on a busy machine.
//
// The reference uses the library's own pipe and spawn code, compiled in here
// because the library exports nothing of it.
#include "render/platform/command_line.cpp"
#include "render/platform/process.cpp"

#include <ostrel/render.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace ostrel::render;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 300;
constexpr int kRounds = 5;
constexpr const char* kSink = R"(sh -c "exec cat > /dev/null")";
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

double seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The same bytes written by a plain loop, one write per frame.
double referenceRound(const std::vector<uint8_t>& frame) {
  Pipe pipe = createPipe();
  setPipeBufferSize(pipe.writeEnd.get(), 16L * 1024 * 1024);
  ChildProcess sink = spawnProcess(splitCommandLine(kSink), pipe.readEnd.get(), -1, nullptr);
  pipe.readEnd.reset();
  if (!sink) {
    std::fprintf(stderr, "cannot start the sink\n");
    std::exit(1);
  }
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    if (writeAll(pipe.writeEnd.get(), frame.data(), frame.size()).error != 0) {
      std::fprintf(stderr, "reference write failed\n");
      std::exit(1);
    }
  }
  pipe.writeEnd.reset();
  sink.wait();
  return seconds(start);
}

// The library's path: scale the canvas, read it back, hand it to the writer.
double submitRound() {
  if (StartEncoder(kSink, kWidth, kHeight, OSTREL_FIT_STRETCH) != 0) {
    std::fprintf(stderr, "StartEncoder failed\n");
    std::exit(1);
  }
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    if (SubmitFrame() != 0) {
      std::fprintf(stderr, "SubmitFrame failed\n");
      std::exit(1);
    }
  }
  StopEncoder();
  return seconds(start);
}

}  // namespace

int main() {
  blockBrokenPipeSignal();
  if (InitRenderEngine() != 0 || InitMainBuf(kWidth, kHeight) != 0) {
    std::fprintf(stderr, "engine set-up failed\n");
    return 1;
  }
  BeginFrame(0.2f, 0.4f, 0.6f, 1.0f);
  EndFrame();
  std::vector<uint8_t> frame(kFrameBytes);
  for (size_t i = 0; i < frame.size(); i += 4) {
    frame[i] = 153;
    frame[i + 1] = 102;
    frame[i + 2] = 51;
    frame[i + 3] = 255;
  }

  double ours = 1e9, reference = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    reference = std::min(reference, referenceRound(frame));
    ours = std::min(ours, submitRound());
  }
  ReleaseRenderEngine();

  const double oursFps = kFrames / ours;
  const double referenceFps = kFrames / reference;
  const double mib = kFrameBytes / (1024.0 * 1024.0);
  std::printf("encoder pipe, %d frames of %dx%d BGRA into `cat > /dev/null`\n", kFrames, kWidth,
              kHeight);
  std::printf("  SubmitFrame       %7.1f fps  %7.1f MiB/s\n", oursFps, oursFps * mib);
  std::printf("  plain write loop  %7.1f fps  %7.1f MiB/s\n", referenceFps, referenceFps * mib);
  std::printf("  ratio             %7.2f  (goal >= 0.80)\n", oursFps / referenceFps);
  return 0;
}
