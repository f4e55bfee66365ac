// Conversions to BGRA use each frame's own colour matrix and range, and read
// untagged video as the ffmpeg program does: the same bars, tagged three
// ways, come out as the ffmpeg program converts them, by every path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "media_session.h"
#include "support/fixtures.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::MediaSession;
using ostrel::test::waitUntil;

constexpr int kWidth = 640, kHeight = 360;

// Frame 0 as the ffmpeg program converts it, B, G, R, A rows.
std::string ffmpegBgra(const std::string& file) {
  return commandOutput("ffmpeg -v error -nostdin -i " + file + " -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null");
}

// The largest difference of the first 3 bytes of each pixel (`ours` has
// `bytesPerPixel` bytes a pixel, packed rows) from the reference.
int worstDifference(const uint8_t* ours, int bytesPerPixel, const std::string& reference) {
  int worst = 0;
  for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p)
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(ours[p * bytesPerPixel + c] - static_cast<uint8_t>(reference[p * 4 + c])));
  return worst;
}

// B, G, R of the green bar (the fifth of the top row's seven bars).
std::vector<int> greenBar(const uint8_t* pixels, int bytesPerPixel) {
  const uint8_t* p = pixels + (size_t(80) * kWidth + 340) * bytesPerPixel;
  return {p[0], p[1], p[2]};
}

struct Case {
  const char* fixture;
  std::vector<int> green;  // B, G, R as the ffmpeg program gives it
};

const Case kCases[] = {
    {"bars_bt709.mp4", {0, 189, 0}},       // BT.709, limited range
    {"bars_bt709_full.mp4", {0, 189, 0}},  // BT.709, full range (yuvj420p)
    {"bars_bt709_full.webm", {0, 189, 0}}, // BT.709, full range by its tag alone
    {"bars_untagged.mp4", {4, 222, 14}},   // read as BT.601, limited range
};

void expectGreen(const std::vector<int>& got, const std::vector<int>& want) {
  ASSERT_EQ(got.size(), 3u);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 3) << "byte " << c;
}

TEST(ColourMatrix, FetchesConvertAsTheFfmpegProgramDoes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fixture);
    const std::string reference = ffmpegBgra(fixturePath(c.fixture));
    ASSERT_EQ(reference.size(), size_t(kWidth) * kHeight * 4);
    MediaSession session(c.fixture);
    ASSERT_NE(session.ctx, nullptr);
    ASSERT_EQ(GetFrameAt(session.ctx, 0, 0, 0, nullptr), 0);
    EXPECT_LE(worstDifference(session.pixels.data(), 4, reference), 2);
    expectGreen(greenBar(session.pixels.data(), 4), c.green);

    // The thumbnail path, in B, G, R once it has built its own converter.
    std::vector<uint8_t> thumb(size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(GetFrameAtSamune(session.ctx, 0, thumb.data(), static_cast<int32_t>(thumb.size()), nullptr), 0);
    int32_t bytesPerPixel = 0;
    GetVideoInfo(session.ctx, nullptr, nullptr, &bytesPerPixel, nullptr, nullptr);
    EXPECT_LE(worstDifference(thumb.data(), bytesPerPixel, reference), 2);

    // The export readers.
    std::fill(session.pixels.begin(), session.pixels.end(), 0);
    ASSERT_EQ(ExportSeek(session.ctx, 0, 0, 0, nullptr), 1);
    EXPECT_LE(worstDifference(session.pixels.data(), 4, reference), 2);
  }
}

TEST(ColourMatrix, PlaybackConvertsWithTheFramesMatrix) {
  const Case& c = kCases[0];
  const std::string reference = ffmpegBgra(fixturePath(c.fixture));
  ASSERT_EQ(reference.size(), size_t(kWidth) * kHeight * 4);
  MediaSession session(c.fixture);
  ASSERT_NE(session.ctx, nullptr);
  std::vector<uint8_t> handed(session.pixels.size());
  ASSERT_EQ(InitializePlayback(session.ctx), 0);
  ASSERT_EQ(SeekAndPrepare(session.ctx, 0, 0, 0, nullptr), 0);
  EXPECT_LE(worstDifference(session.pixels.data(), 4, reference), 2);
  ASSERT_EQ(Play(session.ctx), 0);
  ASSERT_TRUE(waitUntil(
      [&] { return GetSyncedFrame(session.ctx, handed.data(), 0, nullptr, nullptr, nullptr, nullptr) == 0; }));
  Pause(session.ctx);
  // Bars do not change from frame to frame: any frame compares with frame 0.
  EXPECT_LE(worstDifference(handed.data(), 4, reference), 3);
  expectGreen(greenBar(handed.data(), 4), c.green);
}

// Colour edges: 10-bit 4:2:0 converts as the ffmpeg program does to within
// 2 levels everywhere, edges included (nearest-neighbour chroma left them up
// to 99 off), by the fetch, the thumbnail and the playback paths. 8-bit
// sources keep the bytes they have always had: nearest-neighbour chroma,
// which is what the ffmpeg program gives with that filter.
TEST(ColourMatrix, EdgesOfDeepAndEightBitSources) {
  struct Edges {
    const char* fixture;
    const char* filter;
    int tolerance;
  };
  constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
  for (const Edges& c : {Edges{"edges_hevc10.mp4", "", 2}, Edges{"edges_h264.mp4", "-sws_flags neighbor", 0}}) {
    SCOPED_TRACE(c.fixture);
    // All 5 frames (testsrc2 moves), as the ffmpeg program converts them.
    const std::string reference = commandOutput("ffmpeg -v error -nostdin -i " + fixturePath(c.fixture) + " " +
                                                c.filter + " -f rawvideo -pix_fmt bgra - 2>/dev/null");
    ASSERT_EQ(reference.size(), 5 * kFrameBytes);
    const std::string first = reference.substr(0, kFrameBytes);
    MediaSession session(c.fixture);
    ASSERT_NE(session.ctx, nullptr);
    ASSERT_EQ(GetFrameAt(session.ctx, 0, 0, 0, nullptr), 0);
    EXPECT_LE(worstDifference(session.pixels.data(), 4, first), c.tolerance);

    std::vector<uint8_t> thumb(kFrameBytes);
    ASSERT_EQ(GetFrameAtSamune(session.ctx, 0, thumb.data(), static_cast<int32_t>(thumb.size()), nullptr), 0);
    int32_t bytesPerPixel = 0;
    GetVideoInfo(session.ctx, nullptr, nullptr, &bytesPerPixel, nullptr, nullptr);
    EXPECT_LE(worstDifference(thumb.data(), bytesPerPixel, first), c.tolerance);

    // Playback: every frame handed out, against the same frame of the
    // reference.
    std::vector<uint8_t> handed(kFrameBytes);
    ASSERT_EQ(InitializePlayback(session.ctx), 0);
    ASSERT_EQ(SeekAndPrepare(session.ctx, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(Play(session.ctx), 0);
    int compared = 0;
    waitUntil([&] {
      double seconds = -1;
      if (GetSyncedFrame(session.ctx, handed.data(), 0, nullptr, nullptr, nullptr, &seconds) != 0) return false;
      const long n = std::lround(seconds * 25);
      EXPECT_TRUE(n >= 0 && n < 5) << seconds;
      if (n >= 0 && n < 5) {
        EXPECT_LE(worstDifference(handed.data(), 4, reference.substr(n * kFrameBytes, kFrameBytes)), c.tolerance)
            << "frame " << n;
        ++compared;
      }
      return n >= 4;  // the last frame is always shown
    });
    EXPECT_GT(compared, 0);
  }
}

}  // namespace
