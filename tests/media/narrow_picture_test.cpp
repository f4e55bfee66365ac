// Pictures narrower than the converter's vector blocks (widths 1 to 17 at odd
// heights): every path that converts into memory of the caller writes the
// picture, the whole picture, and not one byte more.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "media_session.h"
#include "support/fixtures.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::waitUntil;

constexpr uint8_t kCanary = 0x5A;
constexpr size_t kGuardBytes = 256;

// A block of `rows` rows of `pitch` bytes followed by a guard, all canary.
struct GuardedBlock {
  GuardedBlock(int pitch, int rows) : pitch(pitch), rows(rows), bytes(size_t(pitch) * rows + kGuardBytes, kCanary) {}
  uint8_t* data() { return bytes.data(); }
  // Bytes outside the first `rowBytes` of every row that are not canary.
  size_t touchedOutside(int rowBytes) const {
    size_t touched = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const bool inside = i < size_t(pitch) * rows && int(i % pitch) < rowBytes;
      touched += !inside && bytes[i] != kCanary;
    }
    return touched;
  }
  // The largest difference of any picture byte from `reference` (B, G, R, A
  // of one pixel, the first `bytesPerPixel` of them compared).
  int worstDifference(int width, int bytesPerPixel, const uint8_t* reference) const {
    int worst = 0;
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < bytesPerPixel; ++c)
          worst = std::max(worst, std::abs(bytes[size_t(y) * pitch + x * bytesPerPixel + c] - reference[c]));
    return worst;
  }
  int pitch, rows;
  std::vector<uint8_t> bytes;
};

std::string narrowFile(int width) { return fixturePath("narrow_" + std::to_string(width) + ".mkv"); }

// The first pixel of frame 0 as the ffmpeg program converts it to BGRA.
std::vector<uint8_t> ffmpegPixel(const std::string& file) {
  const std::string out = commandOutput("ffmpeg -v error -nostdin -i " + file +
                                        " -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null");
  return std::vector<uint8_t>(out.begin(), out.begin() + std::min<size_t>(out.size(), 4));
}

MediaContext* openNarrow(int width, int slot) {
  MediaContext* ctx = nullptr;
  EXPECT_EQ(OpenMedia(narrowFile(width).c_str(), &ctx, 0, 1, slot), 0);
  return ctx;
}

TEST(NarrowPictures, FetchesWriteThePictureAndNothingBeyondIt) {
  for (int sourceWidth = 1; sourceWidth <= 17; ++sourceWidth) {
    SCOPED_TRACE("source width " + std::to_string(sourceWidth));
    // Each side rounded down to even: width 7 at height 15 converts to 6 x 14.
    const int width = sourceWidth / 2 * 2, height = (2 * sourceWidth + 1) / 2 * 2;
    MediaContext* probe = openNarrow(sourceWidth, -1);
    ASSERT_NE(probe, nullptr);
    int32_t reportedWidth = -1, reportedHeight = -1;
    GetVideoInfo(probe, &reportedWidth, &reportedHeight, nullptr, nullptr, nullptr);
    EXPECT_EQ(reportedWidth, width);
    EXPECT_EQ(reportedHeight, height);
    const std::vector<uint8_t> reference = ffmpegPixel(narrowFile(sourceWidth));
    ASSERT_EQ(reference.size(), 4u);

    // The thumbnail path into a buffer of exactly the image's size.
    GuardedBlock thumb(width * 4, height);
    const int32_t fetched = GetFrameAtSamune(probe, 0, thumb.data(), width * 4 * height, nullptr);
    CloseMedia(probe);
    if (width == 0) {
      EXPECT_EQ(fetched, -1);  // nothing to convert to: no converter
    } else {
      ASSERT_EQ(fetched, 0);
      EXPECT_LE(thumb.worstDifference(width, 4, reference.data()), 2);
    }
    EXPECT_EQ(thumb.touchedOutside(width * 4), 0u);

    // Frame targets of exactly the output size and three pixels wider: the
    // rows' spare bytes and the memory after the block stay as they were.
    for (int spare : {0, 3}) {
      SCOPED_TRACE("spare pixels " + std::to_string(spare));
      GuardedBlock target((width + spare) * 4, height);
      SetGlobalVideoTargetPointer(7, target.data(), width + spare, height);
      MediaContext* ctx = openNarrow(sourceWidth, 7);
      ASSERT_NE(ctx, nullptr);
      const int32_t result = GetFrameAt(ctx, 0, 0, 0, nullptr);
      EXPECT_EQ(result, width == 0 ? -1 : 0);
      if (result == 0) {
        EXPECT_LE(target.worstDifference(width, 4, reference.data()), 2);
      }
      EXPECT_EQ(target.touchedOutside(width * 4), 0u);

      // The export readers deliver through the same rule.
      std::fill(target.bytes.begin(), target.bytes.end(), kCanary);
      if (width > 0) {
        EXPECT_EQ(ExportSeek(ctx, 1, 0, 0, nullptr), 1);
        int32_t next;
        while ((next = GetNextFrameSequential(ctx, 0, 0, nullptr)) == 0) {
        }
        EXPECT_EQ(next, 1);
        EXPECT_LE(target.worstDifference(width, 4, reference.data()), 2);
      }
      EXPECT_EQ(target.touchedOutside(width * 4), 0u);
      CloseMedia(ctx);
      SetGlobalVideoTargetPointer(7, nullptr, 0, 0);
    }
  }
}

// Playback converts into the buffer the host passes with each call.
TEST(NarrowPictures, PlaybackWritesOnlyTheHostsBuffer) {
  for (int sourceWidth : {2, 5, 14}) {
    SCOPED_TRACE("source width " + std::to_string(sourceWidth));
    const int width = sourceWidth / 2 * 2, height = (2 * sourceWidth + 1) / 2 * 2;
    GuardedBlock target(width * 4, height), handed(width * 4, height);
    SetGlobalVideoTargetPointer(8, target.data(), width, height);
    MediaContext* ctx = openNarrow(sourceWidth, 8);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(InitializePlayback(ctx), 0);
    ASSERT_EQ(SeekAndPrepare(ctx, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(Play(ctx), 0);
    EXPECT_TRUE(waitUntil([&] { return GetSyncedFrame(ctx, handed.data(), 0, nullptr, nullptr, nullptr, nullptr) == 0; }));
    CloseMedia(ctx);
    SetGlobalVideoTargetPointer(8, nullptr, 0, 0);
    EXPECT_EQ(handed.touchedOutside(width * 4), 0u);
    EXPECT_EQ(target.touchedOutside(width * 4), 0u);
    const std::vector<uint8_t> reference = ffmpegPixel(narrowFile(sourceWidth));
    ASSERT_EQ(reference.size(), 4u);
    EXPECT_LE(handed.worstDifference(width, 4, reference.data()), 2);
  }
}

}  // namespace
