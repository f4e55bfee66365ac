// Throughput of the encoder pipe: 300 SubmitFrame calls at 1920 x 1080 into
// `cat > /dev/null`, against a plain loop that writes the same bytes into the
// same kind of pipe (16 MiB buffer, same child) in the same run. Prints the
// frames per second of both and their ratio; each side runs five times and
// its best round counts, which keeps the figure steady on a busy machine.
// Then the cost of each step per frame: the copy from the canvas into the
// hand-over buffer (one frame-sized memcpy stands for it), the write into
// the pipe, SubmitFrame at the canvas's size (canvas straight into the
// buffer) and at 1280 x 720 (scaled draw, readback, copy), and what writing
// with vmsplice instead of write gives (pages handed to the pipe instead
// of copied) and SubmitFrame doing so (SetEncoderPipeSplicing), and
// SubmitFrame converting to 4:2:0 against the plain loop writing as many
// bytes, copied and spliced.
//
// The reference uses the library's own pipe and spawn code, compiled in here
// because the library exports nothing of it.
#include "render/os/command_line.cpp"
#include "render/os/process.cpp"

#include <ostrel/render.h>

#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

// The plain loop with vmsplice: each frame from the next of enough buffers
// that none is rewritten while the pipe may still hold its pages.
double vmspliceRound(const std::vector<uint8_t>& frame) {
  Pipe pipe = createPipe();
  const long pipeBytes = setPipeBufferSize(pipe.writeEnd.get(), 16L * 1024 * 1024);
  ChildProcess sink = spawnProcess(splitCommandLine(kSink), pipe.readEnd.get(), -1, nullptr);
  pipe.readEnd.reset();
  if (!sink || pipeBytes <= 0) {
    std::fprintf(stderr, "cannot start the sink\n");
    std::exit(1);
  }
  const size_t buffers = size_t(pipeBytes) / kFrameBytes + 3;
  std::vector<std::vector<uint8_t>> ring(buffers, frame);
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    const uint8_t* data = ring[size_t(i) % buffers].data();
    for (size_t done = 0; done < kFrameBytes;) {
      iovec part{const_cast<uint8_t*>(data + done), kFrameBytes - done};
      const ssize_t n = vmsplice(pipe.writeEnd.get(), &part, 1, 0);
      if (n <= 0) {
        std::fprintf(stderr, "vmsplice failed\n");
        std::exit(1);
      }
      done += size_t(n);
    }
  }
  pipe.writeEnd.reset();
  sink.wait();
  return seconds(start);
}

// One frame-sized copy per frame, as SubmitFrame makes on its way.
double copyRound(const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> to(frame.size());
  const auto start = Clock::now();
  for (int i = 0; i < kFrames; ++i) {
    std::memcpy(to.data(), frame.data(), frame.size());
    asm volatile("" : : "r"(to.data()) : "memory");
  }
  return seconds(start);
}

// The library's path: scale the canvas, read it back, hand it to the writer.
double submitRound(int width = kWidth, int height = kHeight, int32_t format = OSTREL_ENCODER_BGRA,
                   bool splice = false) {
  SetEncoderPipeSplicing(splice ? 1 : 0);
  if (StartEncoderWithFormat(kSink, width, height, OSTREL_FIT_STRETCH, format) != 0) {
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

  // A 4:2:0 frame's bytes.
  const std::vector<uint8_t> planar(size_t(kWidth) * kHeight * 3 / 2, 128);
  double ours = 1e9, reference = 1e9, copy = 1e9, spliced = 1e9, scaled = 1e9, yuv = 1e9, yuvReference = 1e9,
         oursSpliced = 1e9, yuvSpliced = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    reference = std::min(reference, referenceRound(frame));
    ours = std::min(ours, submitRound());
    yuvReference = std::min(yuvReference, referenceRound(planar));
    yuv = std::min(yuv, submitRound(kWidth, kHeight, OSTREL_ENCODER_YUV420P_BT709));
    copy = std::min(copy, copyRound(frame));
    spliced = std::min(spliced, vmspliceRound(frame));
    oursSpliced = std::min(oursSpliced, submitRound(kWidth, kHeight, OSTREL_ENCODER_BGRA, true));
    yuvSpliced = std::min(yuvSpliced, submitRound(kWidth, kHeight, OSTREL_ENCODER_YUV420P_BT709, true));
  }
  // The scaled path: an export size below the canvas.
  if (InitMainBuf(1280, 720) != 0) {
    std::fprintf(stderr, "engine set-up failed\n");
    return 1;
  }
  BeginFrame(0.2f, 0.4f, 0.6f, 1.0f);
  EndFrame();
  for (int round = 0; round < kRounds; ++round) scaled = std::min(scaled, submitRound(1280, 720));
  ReleaseRenderEngine();

  const double oursFps = kFrames / ours;
  const double referenceFps = kFrames / reference;
  const double mib = kFrameBytes / (1024.0 * 1024.0);
  std::printf("encoder pipe, %d frames of %dx%d BGRA into `cat > /dev/null`\n", kFrames, kWidth,
              kHeight);
  std::printf("  SubmitFrame       %7.1f fps  %7.1f MiB/s\n", oursFps, oursFps * mib);
  std::printf("  plain write loop  %7.1f fps  %7.1f MiB/s\n", referenceFps, referenceFps * mib);
  std::printf("  ratio             %7.2f  (goal >= 0.80)\n", oursFps / referenceFps);
  auto ms = [](double total) { return total * 1000.0 / kFrames; };
  std::printf("per frame, best of %d rounds:\n", kRounds);
  std::printf("  frame copy (memcpy, 1 thread)           %6.2f ms\n", ms(copy));
  std::printf("  pipe write (plain loop)                 %6.2f ms\n", ms(reference));
  std::printf("  pipe vmsplice (plain loop)              %6.2f ms\n", ms(spliced));
  std::printf("  SubmitFrame 1920x1080 (canvas direct)   %6.2f ms\n", ms(ours));
  std::printf("  SubmitFrame 1920x1080, spliced          %6.2f ms  (%.2f of the plain loop)\n", ms(oursSpliced),
              reference / oursSpliced);
  std::printf("  SubmitFrame 1280x720 (scaled, readback) %6.2f ms\n", ms(scaled));
  std::printf("  pipe write of 4:2:0 bytes (plain loop)  %6.2f ms\n", ms(yuvReference));
  std::printf("  SubmitFrame 1920x1080 as 4:2:0 BT.709   %6.2f ms  (%.2f of the plain loop)\n", ms(yuv),
              yuvReference / yuv);
  std::printf("  the same, spliced                       %6.2f ms  (%.2f of the plain loop)\n", ms(yuvSpliced),
              yuvReference / yuvSpliced);
  return 0;
}
