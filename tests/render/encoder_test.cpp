// The encoder pipe through the exports, with the real ffmpeg program as the
// encoder: what it receives is decoded again and compared frame by frame.
#include <gtest/gtest.h>
#include <ostrel/render.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/fixtures.h"
#include "support/noise.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::TempDir;
using ostrel::test::countOf;
using ostrel::test::readFile;

struct Bgra {
  int b, g, r, a;
};

// An ffmpeg command line that stores the raw BGRA input losslessly.
std::string ffmpegEncoder(int width, int height, const std::string& output) {
  return "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(width) +
         "x" + std::to_string(height) + " -r 25 -i - -c:v ffv1 \"" + output + "\"";
}

// Every frame of a file, decoded back to packed BGRA.
std::vector<std::string> decodeFrames(const std::string& path, int width, int height) {
  const std::string raw =
      commandOutput("ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt bgra -");
  const size_t frameBytes = size_t(width) * height * 4;
  std::vector<std::string> frames;
  for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes)
    frames.push_back(raw.substr(at, frameBytes));
  EXPECT_EQ(raw.size() % frameBytes, 0u) << "a partial frame at the end";
  return frames;
}

Bgra pixelAt(const std::string& frame, int width, int x, int y) {
  const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + (size_t(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

bool near(Bgra a, Bgra b, int tolerance = 2) {
  return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.r - b.r) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

std::string describe(Bgra c) {
  return "(" + std::to_string(c.b) + "," + std::to_string(c.g) + "," + std::to_string(c.r) + "," +
         std::to_string(c.a) + ")";
}

// Whether frame i is expected[i] all over, looked at every `stepX` pixels of
// every `stepY`-th row.
::testing::AssertionResult framesAreSolid(const std::vector<std::string>& frames, const std::vector<Bgra>& expected,
                                          int width, int height, int stepX, int stepY) {
  for (size_t i = 0; i < frames.size() && i < expected.size(); ++i) {
    for (int y = 0; y < height; y += stepY)
      for (int x = 0; x < width; x += stepX)
        if (!near(pixelAt(frames[i], width, x, y), expected[i]))
          return ::testing::AssertionFailure() << "frame " << i << " at " << x << "," << y << ": "
                                               << describe(pixelAt(frames[i], width, x, y)) << " instead of "
                                               << describe(expected[i]);
  }
  return ::testing::AssertionSuccess();
}

// The colour of canvas clear colour (r, g, b, a) after scaling over opaque
// black: premultiplied components, alpha 255.
Bgra overBlack(float r, float g, float b, float a) {
  auto byte = [a](float c) { return int(c * a * 255.0f + 0.5f); };
  return {byte(b), byte(g), byte(r), 255};
}

void paintCanvas(float r, float g, float b, float a = 1.0f) {
  BeginFrame(r, g, b, a);
  ASSERT_EQ(EndFrame(), 0);
}

class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath_ = dir_.file("render.log");
    SetLogPath(logPath_.c_str());
    ASSERT_EQ(InitRenderEngine(), 0);
  }
  void TearDown() override { ReleaseRenderEngine(); }

  void exportSize(int width, int height) { ASSERT_EQ(InitMainBuf(width, height), 0); }
  std::string log() const { return readFile(logPath_); }

  // Waits (bounded) until the log holds `text`, which an encoder prints.
  bool logShows(const std::string& text) {
    for (int i = 0; i < 1000; ++i) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TempDir dir_;
  std::string logPath_;
};

TEST_F(EncoderTest, FramesArriveInOrderAndCompleteUpToTheLast) {
  constexpr int kW = 160, kH = 90;
  exportSize(kW, kH);
  const std::string out = dir_.file("out.mkv");
  ASSERT_EQ(StartEncoder(ffmpegEncoder(kW, kH, out).c_str(), kW, kH, OSTREL_FIT_STRETCH), 0);

  std::vector<Bgra> expected;
  constexpr int kFrames = 12;
  for (int i = 0; i < kFrames; ++i) {
    const float r = i / float(kFrames), g = 1.0f - r, b = (i % 3) * 0.5f;
    // Every third frame half transparent: it still arrives opaque.
    const float a = i % 3 == 2 ? 0.5f : 1.0f;
    paintCanvas(r, g, b, a);
    expected.push_back(overBlack(r, g, b, a));
    ASSERT_EQ(SubmitFrame(), 0);
  }
  StopEncoder();  // right after the last frame: it must still be written

  const std::vector<std::string> frames = decodeFrames(out, kW, kH);
  ASSERT_EQ(frames.size(), size_t(kFrames));
  EXPECT_TRUE(framesAreSolid(frames, expected, kW, kH, 11, 7));

  const std::string text = log();
  EXPECT_EQ(text.rfind("--- LOG START ---\n", 0), 0u);
  EXPECT_EQ(countOf(text, "[SubmitFrame] Start\n"), size_t(kFrames));
  EXPECT_EQ(countOf(text, "[SubmitFrame] Map Success (Pointer: "), size_t(kFrames));
  EXPECT_EQ(countOf(text, "[SubmitFrame] Memcpy Done (57600 bytes)\n"), size_t(kFrames));
  EXPECT_EQ(countOf(text, "[WorkerThread] Write Success (57600 bytes)\n"), size_t(kFrames));
  EXPECT_EQ(countOf(text, "FATAL"), 0u);
}

TEST_F(EncoderTest, FramesGivenToThePipeByReferenceArriveUnchangedAtASlowReader) {
  // 640 x 360 BGRA: a pipe of 1 or 16 MiB holds several frames, so the
  // library's ring of frame buffers is what keeps a frame's pages unchanged
  // until the program, which starts reading late, has read them.
  constexpr int kW = 640, kH = 360, kFrames = 40;
  exportSize(kW, kH);
  const std::string out = dir_.file("spliced.mkv");
  SetEncoderPipeSplicing(1);
  const std::string command = "sh -c \"sleep 0.5; exec " + ffmpegEncoder(kW, kH, out) + "\"";
  ASSERT_EQ(StartEncoder(command.c_str(), kW, kH, OSTREL_FIT_STRETCH), 0);
  std::vector<Bgra> expected;
  for (int i = 0; i < kFrames; ++i) {
    const float r = (i % 8) / 7.0f, g = (i / 8) / 4.0f, b = (i % 2) * 1.0f;
    paintCanvas(r, g, b);
    expected.push_back(overBlack(r, g, b, 1));
    ASSERT_EQ(SubmitFrame(), 0);
  }
  StopEncoder();
  SetEncoderPipeSplicing(0);
  const std::vector<std::string> frames = decodeFrames(out, kW, kH);
  ASSERT_EQ(frames.size(), size_t(kFrames));
  // Every second row: a page of BGRA is 1.6 rows here.
  EXPECT_TRUE(framesAreSolid(frames, expected, kW, kH, 37, 2));
  EXPECT_EQ(countOf(log(), "FATAL"), 0u);
}

struct FitCase {
  const char* name;
  int fitMode, width, height;
  // The canvas's part of the frame; outside it, opaque black bars.
  int left, top, right, bottom;
};

TEST_F(EncoderTest, FitModesPlaceTheCanvasAndBarTheRest) {
  const FitCase cases[] = {
      // H' = 1920 / 1920 * 1080 = 1080, m = (1920 - 1080) / 2 = 420.
      {"fit width 1920x1920", OSTREL_FIT_WIDTH, 1920, 1920, 0, 420, 1920, 1500},
      // Flatter than 16:9: top and bottom cut, no bars.
      {"fit width 320x120", OSTREL_FIT_WIDTH, 320, 120, 0, 0, 320, 120},
      // W' = 108 / 1080 * 1920 = 192, m = (192 - 384) / 2 = -96: side bars.
      {"fit height 384x108", OSTREL_FIT_HEIGHT, 384, 108, 96, 0, 288, 108},
      // Narrower than 16:9: sides cut, no bars.
      {"fit height 90x160", OSTREL_FIT_HEIGHT, 90, 160, 0, 0, 90, 160},
      {"stretch 100x300", 0, 100, 300, 0, 0, 100, 300},
      {"stretch any other value", 7, 300, 100, 0, 0, 300, 100},
  };
  const Bgra canvas = overBlack(1.0f, 0.5f, 0.25f, 1.0f);
  const Bgra black{0, 0, 0, 255};
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    exportSize(c.width, c.height);
    const std::string out = dir_.file("fit.mkv");
    ASSERT_EQ(StartEncoder(ffmpegEncoder(c.width, c.height, out).c_str(), c.width, c.height,
                           c.fitMode),
              0);
    paintCanvas(1.0f, 0.5f, 0.25f);
    ASSERT_EQ(SubmitFrame(), 0);
    StopEncoder();
    const std::vector<std::string> frames = decodeFrames(out, c.width, c.height);
    ASSERT_EQ(frames.size(), 1u);
    // Every row along a few columns and every column along a few rows;
    // pixels on a bar edge may blend and are left out.
    auto check = [&](int x, int y) {
      const bool onEdge = y == c.top || y == c.bottom || x == c.left || x == c.right;
      if (onEdge) return true;
      const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
      const Bgra got = pixelAt(frames[0], c.width, x, y);
      EXPECT_TRUE(near(got, inside ? canvas : black)) << "at " << x << "," << y << ": "
                                                      << describe(got);
      return near(got, inside ? canvas : black);
    };
    bool good = true;
    for (int y = 0; y < c.height && good; ++y)
      for (int x : {0, c.width / 3, c.width / 2, c.width - 1}) good = good && check(x, y);
    for (int x = 0; x < c.width && good; ++x)
      for (int y : {0, c.height / 3, c.height / 2, c.height - 1}) good = good && check(x, y);
  }
}

// A frame of the canvas's own size is the canvas itself over black, in every
// fit mode: the stream's bytes are the canvas's with alpha 255, also where
// the canvas is partly transparent.
TEST_F(EncoderTest, CanvasSizedFrameIsTheCanvasOverBlackInEveryFitMode) {
  constexpr int kW = 1920, kH = 1080;
  exportSize(kW, kH);
  // Premultiplied noise of every alpha, drawn one to one over a clear colour
  // that is itself half transparent.
  const std::vector<uint8_t> noise = ostrel::test::premultipliedNoise(size_t(kW) * kH, 12345);
  for (int fitMode : {OSTREL_FIT_STRETCH, OSTREL_FIT_HEIGHT, OSTREL_FIT_WIDTH}) {
    SCOPED_TRACE(fitMode);
    const std::string out = dir_.file("canvas.bgra");
    const std::string sink = "sh -c \"exec cat > '" + out + "'\"";
    ASSERT_EQ(StartEncoder(sink.c_str(), kW, kH, fitMode), 0);
    BeginFrame(0.2f, 0.4f, 0.6f, 0.5f);
    DrawImageFrame(0, reinterpret_cast<intptr_t>(noise.data()), 77, 0, kW, kH, kW, kH, kW / 2.0f, kH / 2.0f, 0, 1,
                   1, 4, 0, 0, kW, kH);
    ASSERT_EQ(EndFrame(), 0);
    std::vector<uint8_t> canvas(size_t(kW) * kH * 4);
    ASSERT_EQ(GetFramePixels(canvas.data(), int32_t(canvas.size())), 0);
    ASSERT_EQ(SubmitFrame(), 0);
    StopEncoder();
    const std::string frame = readFile(out);
    ASSERT_EQ(frame.size(), canvas.size());
    size_t differing = 0;
    for (size_t i = 0; i < canvas.size(); ++i)
      differing += uint8_t(frame[i]) != (i % 4 == 3 ? 255 : canvas[i]);
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(EncoderTest, SecondStartReturnsOneAndKeepsTheFirstEncoder) {
  exportSize(64, 36);
  const std::string first = dir_.file("first.mkv"), second = dir_.file("second.mkv");
  ASSERT_EQ(StartEncoder(ffmpegEncoder(64, 36, first).c_str(), 64, 36, 0), 0);
  EXPECT_EQ(StartEncoder(ffmpegEncoder(32, 18, second).c_str(), 32, 18, 0), 1);
  // Whatever the command line: the running encoder answers first.
  EXPECT_EQ(StartEncoder(nullptr, 32, 18, 0), 1);
  EXPECT_EQ(StartEncoder("", 0, 0, 0), 1);
  paintCanvas(0.0f, 0.0f, 1.0f);
  ASSERT_EQ(SubmitFrame(), 0);
  StopEncoder();
  const std::vector<std::string> frames = decodeFrames(first, 64, 36);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_TRUE(near(pixelAt(frames[0], 64, 10, 10), Bgra{255, 0, 0, 255}));
  EXPECT_NE(access(second.c_str(), F_OK), 0);
}

TEST_F(EncoderTest, SubmitFrameWithoutEncoderFailsAfterItsLogLine) {
  exportSize(64, 36);
  paintCanvas(1.0f, 1.0f, 1.0f);
  EXPECT_EQ(SubmitFrame(), OSTREL_E_FAIL);
  EXPECT_EQ(log(), "--- LOG START ---\n[SubmitFrame] Start\n");

  // After a stop, likewise.
  ASSERT_EQ(StartEncoder(ffmpegEncoder(64, 36, dir_.file("o.mkv")).c_str(), 64, 36, 0), 0);
  StopEncoder();
  StopEncoder();  // on an idle encoder: nothing
  SetLogPath(logPath_.c_str());
  EXPECT_EQ(SubmitFrame(), OSTREL_E_FAIL);
  EXPECT_EQ(log(), "--- LOG START ---\n[SubmitFrame] Start\n");
}

TEST_F(EncoderTest, MissingProgramFailsAndAFollowingValidStartWorks) {
  exportSize(64, 36);
  EXPECT_EQ(StartEncoder("ostrel-no-such-encoder -i -", 64, 36, 0), OSTREL_E_FAIL);
  EXPECT_EQ(StartEncoder("", 64, 36, 0), OSTREL_E_FAIL);
  EXPECT_EQ(StartEncoder(nullptr, 64, 36, 0), OSTREL_E_FAIL);
  EXPECT_EQ(SubmitFrame(), OSTREL_E_FAIL);
  EXPECT_EQ(log(), "--- LOG START ---\n[SubmitFrame] Start\n");  // starts log nothing

  const std::string out = dir_.file("out.mkv");
  ASSERT_EQ(StartEncoder(ffmpegEncoder(64, 36, out).c_str(), 64, 36, 0), 0);
  paintCanvas(0.0f, 1.0f, 0.0f);
  ASSERT_EQ(SubmitFrame(), 0);
  StopEncoder();
  EXPECT_EQ(decodeFrames(out, 64, 36).size(), 1u);
}

TEST_F(EncoderTest, EncoderThatStopsReadingLeavesTheHostAliveAndLogsEachFrame) {
  exportSize(64, 36);
  // Closes its input at once, says so, and exits.
  ASSERT_EQ(StartEncoder(R"(sh -c "exec 0<&-; echo input-closed")", 64, 36, 0), 0);
  ASSERT_TRUE(logShows("input-closed\n"));
  constexpr int kFrames = 5;
  for (int i = 0; i < kFrames; ++i) {
    paintCanvas(0.5f, 0.5f, 0.5f);
    EXPECT_EQ(SubmitFrame(), 0);
  }
  StopEncoder();
  const std::string text = log();
  EXPECT_EQ(countOf(text, "[WorkerThread] FATAL: WriteFile Failed (Error: 32)\n"), size_t(kFrames));
  EXPECT_EQ(countOf(text, "Write Success"), 0u);
}

TEST_F(EncoderTest, ArgumentsReachTheProgramLiterally) {
  exportSize(64, 36);
  const std::string marker = dir_.file("pwned");
  const std::string line = R"(printf "<%s>\n" "two  words" "$HOME;touch )" + marker +
                           R"(" "a|b" ">x" "`id`" "*" "say \"hi\"" C:\dir\)";
  ASSERT_EQ(StartEncoder(line.c_str(), 64, 36, 0), 0);
  StopEncoder();
  EXPECT_EQ(log(), "--- LOG START ---\n<two  words>\n<$HOME;touch " + marker +
                       ">\n<a|b>\n<>x>\n<`id`>\n<*>\n<say \"hi\">\n<C:\\dir\\>\n");
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST_F(EncoderTest, ReleaseRenderEngineWhileRunningStopsTheEncoder) {
  exportSize(64, 36);
  const std::string out = dir_.file("out.mkv");
  ASSERT_EQ(StartEncoder(ffmpegEncoder(64, 36, out).c_str(), 64, 36, 0), 0);
  for (int i = 0; i < 3; ++i) {
    paintCanvas(1.0f, 0.0f, 0.0f);
    ASSERT_EQ(SubmitFrame(), 0);
  }
  ReleaseRenderEngine();
  // The encoder has exited with a complete file.
  EXPECT_EQ(decodeFrames(out, 64, 36).size(), 3u);
  ASSERT_EQ(InitRenderEngine(), 0);
  exportSize(64, 36);
  EXPECT_EQ(SubmitFrame(), OSTREL_E_FAIL);
  EXPECT_EQ(StartEncoder(ffmpegEncoder(64, 36, dir_.file("again.mkv")).c_str(), 64, 36, 0), 0);
}

TEST_F(EncoderTest, AHostThatExitsWithTheEncoderRunningEndsCleanly) {
  // Neither StopEncoder nor ReleaseRenderEngine: the process just returns
  // from main. It must exit with its own status, the frames it handed over
  // written and the encoder's input closed, so the file is complete.
  for (int frames : {0, 1, 4}) {
    SCOPED_TRACE(testing::Message() << frames << " frames");
    const std::string out = dir_.file("exit" + std::to_string(frames) + ".mkv");
    const std::string program = std::string(OSTREL_BIN_DIR) + "/render_exit_with_encoder";
    const std::string line = "'" + program + "' " + std::to_string(frames) + " '" +
                             ffmpegEncoder(64, 36, out) + "'";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::vector<std::string> got = decodeFrames(out, 64, 36);
    ASSERT_EQ(got.size(), size_t(frames));
    for (const std::string& frame : got) EXPECT_TRUE(near(pixelAt(frame, 64, 20, 20), Bgra{255, 0, 0, 255}));
  }
}

TEST_F(EncoderTest, SlowReaderStillGetsTheWholeFrameAfterTheStopGivesUpWaiting) {
  // A frame larger than any pipe buffer keeps the writer inside its write
  // until the reader wakes, well past StopEncoder's 2 s wait for it.
  constexpr int kW = 3840, kH = 2160;
  exportSize(kW, kH);
  const std::string out = dir_.file("slow.raw");
  const std::string line = R"(sh -c "sleep 3; exec cat > \")" + out + R"(\"")";
  ASSERT_EQ(StartEncoder(line.c_str(), kW, kH, 0), 0);
  paintCanvas(0.0f, 0.0f, 1.0f);
  ASSERT_EQ(SubmitFrame(), 0);
  StopEncoder();
  const std::string frame = readFile(out);
  ASSERT_EQ(frame.size(), size_t(kW) * kH * 4);
  for (size_t at = 0; at < frame.size(); at += 4 * 997)
    ASSERT_TRUE(near(pixelAt(frame, kW, int((at / 4) % kW), int((at / 4) / kW)), Bgra{255, 0, 0, 255}))
        << "pixel " << at / 4;
}

TEST_F(EncoderTest, ExportSmallerThanTheFrameIsRefused) {
  exportSize(160, 90);
  for (auto [w, h] : {std::pair{320, 180}, std::pair{161, 90}, std::pair{160, 91}}) {
    const std::string out = dir_.file("mismatch.mkv");
    ASSERT_EQ(StartEncoder(ffmpegEncoder(w, h, out).c_str(), w, h, 0), 0);
    paintCanvas(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(SubmitFrame(), OSTREL_E_FAIL) << w << "x" << h;
    StopEncoder();
  }
  EXPECT_EQ(countOf(log(), "[SubmitFrame] FATAL: Size Mismatch"), 3u);
  EXPECT_EQ(countOf(log(), "Write Success"), 0u);
}

TEST_F(EncoderTest, ExportLargerThanTheFrameSendsTheFrameFittedAtItsTopLeft) {
  // The canvas: left half red, right half blue. Each frame must show that
  // split at its own middle, rows read at the export surface's wider pitch.
  struct Case {
    int width, height;
  };
  exportSize(160, 90);
  for (const Case c : {Case{80, 45}, Case{160, 60}, Case{120, 90}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::string out = dir_.file("smaller.mkv");
    ASSERT_EQ(StartEncoder(ffmpegEncoder(c.width, c.height, out).c_str(), c.width, c.height,
                           OSTREL_FIT_STRETCH),
              0);
    BeginFrame(0.0f, 0.0f, 1.0f, 1.0f);
    DrawImageFrame(0, 0x0000FF, 0, OSTREL_SOURCE_SOLID, 1, 1, 960, 1080, 480, 540, 0, 1, 1,
                   0, 0, 0, 0, 0);
    ASSERT_EQ(EndFrame(), 0);
    ASSERT_EQ(SubmitFrame(), 0);
    StopEncoder();
    const std::vector<std::string> frames = decodeFrames(out, c.width, c.height);
    ASSERT_EQ(frames.size(), 1u);
    const Bgra red{0, 0, 255, 255}, blue{255, 0, 0, 255};
    for (int y = 0; y < c.height; ++y)
      for (int x : {0, c.width / 2 - 2, c.width / 2 + 1, c.width - 1}) {
        const Bgra got = pixelAt(frames[0], c.width, x, y);
        ASSERT_TRUE(near(got, x < c.width / 2 ? red : blue))
            << "at " << x << "," << y << ": " << describe(got);
      }
  }
  EXPECT_EQ(countOf(log(), "FATAL"), 0u);
}

}  // namespace

namespace {

// How the encoder program ended reaches the host: its exit code, or the
// signal that ended it.
TEST_F(EncoderTest, StopWithStatusKeepsTheProgramsExitStatus) {
  struct Case {
    const char* command;
    int32_t result, status;
  };
  for (const Case& c : {Case{"sh -c \"cat > /dev/null\"", 0, 0}, Case{"sh -c \"cat > /dev/null; exit 3\"", 1, 3},
                        Case{"sh -c \"kill -9 $$\"", 1, 128 + 9}}) {
    exportSize(64, 36);
    ASSERT_EQ(StartEncoder(c.command, 64, 36, 0), 0) << c.command;
    paintCanvas(0.0f, 1.0f, 0.0f);
    ASSERT_EQ(SubmitFrame(), 0);
    int32_t status = -7;
    EXPECT_EQ(StopEncoderWithStatus(&status), c.result) << c.command;
    EXPECT_EQ(status, c.status) << c.command;
  }
  int32_t status = -7;
  EXPECT_EQ(StopEncoderWithStatus(&status), -1);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(StopEncoderWithStatus(nullptr), -1);
}

// The frame a writer in the host's process takes is the one the pipe
// sends: the canvas itself at its own size, the fitted draw otherwise.
TEST_F(EncoderTest, ExportFrameIsTheFrameThePipeSends) {
  const uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  EXPECT_EQ(GetExportFrame(0, nullptr, &pitch), OSTREL_E_INVALIDARG);
  for (const int width : {1920, 640}) {
    const int height = width == 1920 ? 1080 : 480;
    exportSize(width, height);
    const std::string raw = dir_.file("frame.raw");
    ASSERT_EQ(StartEncoder(("sh -c \"cat > '" + raw + "'\"").c_str(), width, height, OSTREL_FIT_WIDTH), 0);
    BeginFrame(0.2f, 0.4f, 0.8f, 1.0f);
    DrawImageFrame(0, 0x00FF00, 0, OSTREL_SOURCE_SOLID, 1, 1, 300, 200, 400, 300, 30, 1, 1, 0, 0, 0, 0, 0);
    ASSERT_EQ(EndFrame(), 0);
    ASSERT_EQ(GetExportFrame(OSTREL_FIT_WIDTH, &pixels, &pitch), 0);
    if (width == 1920) EXPECT_EQ(pitch, GetInteropSurface()->rowPitch);  // the canvas's own rows
    ASSERT_EQ(SubmitFrame(), 0);
    StopEncoder();
    const std::string sent = readFile(raw);
    ASSERT_EQ(sent.size(), size_t(width) * height * 4);
    size_t differing = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int i = 0; i < 3; ++i)
          differing += uint8_t(sent[(size_t(y) * width + x) * 4 + i]) != pixels[size_t(y) * pitch + x * 4 + i];
    EXPECT_EQ(differing, 0u) << width;
    // Fit width bars a 4:3 frame above and below.
    if (width == 640) EXPECT_EQ(pixels[size_t(5) * pitch + 320 * 4 + 2], 0);
  }
}

}  // namespace
