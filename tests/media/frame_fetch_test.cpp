// GetFrameAt and GetFrameAtSamune through the exports: the frame asked for
// arrives (read back from the numbers painted into the test media), the same
// number always gives the same pixels whatever the context fetched before,
// far key-frame intervals are reached, and the buffer rules hold.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "media/context/media_context.h"
#include "support/fixtures.h"
#include "support/frame_number.h"

namespace {

using ostrel::test::fixturePath;
using ostrel::test::frameNumberIn;

constexpr int32_t kSlot = 7;
constexpr uint8_t kCanary = 0xA5;

// A context opened on a fixture with a frame target of exactly the output
// size registered in kSlot; with `decoderThreads` other than 0, that many
// (one is fastest on the tiny pictures of the reach tests, where handing
// packets between threads would cost more than decoding them).
struct Fetcher {
  MediaContext* ctx = nullptr;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> target;

  explicit Fetcher(const std::string& name, int32_t divisor = 1, int32_t decoderThreads = 0) {
    const std::string path = fixturePath(name);
    MediaContext* probe = nullptr;
    if (OpenMedia(path.c_str(), &probe, 0, divisor, -1) != 0) return;
    GetVideoInfo(probe, &width, &height, nullptr, nullptr, nullptr);
    CloseMedia(probe);
    target.assign(size_t(width) * height * 4, kCanary);
    SetGlobalVideoTargetPointer(kSlot, target.data(), width, height);
    const MediaOpenOptions options{sizeof(MediaOpenOptions), 0, decoderThreads};
    OpenMediaWithOptions(path.c_str(), &ctx, divisor, kSlot, &options);
  }
  ~Fetcher() { CloseMedia(ctx); }

  int64_t shownNumber() const { return frameNumberIn(target.data(), width, height, width * 4); }
};

struct FetchCase {
  const char* fixture;
  int64_t frames;  // frames in the file
};

class GetFrameAtOnFixture : public ::testing::TestWithParam<FetchCase> {};

TEST_P(GetFrameAtOnFixture, DeliversExactlyTheAskedFrameInAnyOrder) {
  const FetchCase& c = GetParam();
  Fetcher f(c.fixture);
  ASSERT_NE(f.ctx, nullptr);
  // Forwards, backwards, across key frames, and the last frame (which a
  // decoder with B-frames only gives up when drained).
  const int64_t last = c.frames - 1;
  const std::vector<int64_t> order = {0, 1, last / 2, last, last - 1, 3, last / 2 + 1, 0, last};
  for (int64_t n : order) {
    double seconds = -1.0;
    ASSERT_EQ(GetFrameAt(f.ctx, n, 0, 0, &seconds), 0) << "frame " << n;
    EXPECT_EQ(f.shownNumber(), n);
    EXPECT_GE(seconds, 0.0);
    EXPECT_LT(seconds, (n + 2) * 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, GetFrameAtOnFixture,
    ::testing::Values(FetchCase{"h264_aac.mp4", 50}, FetchCase{"h264_aac.mkv", 60},
                      FetchCase{"mpeg4_pcm.mov", 50}, FetchCase{"vp9_opus.webm", 50},
                      FetchCase{"surround51.mp4", 50}, FetchCase{"subtitles.mkv", 50},
                      FetchCase{"odd_1921x1081.mkv", 10}, FetchCase{"fullhd.mp4", 10},
                      FetchCase{"size_change.mkv", 50}),
    [](const auto& info) { return ostrel::test::caseName(info.param.fixture); });

TEST(GetFrameAt, SameFrameGivesIdenticalPixels) {
  Fetcher f("h264_aac.mp4");
  ASSERT_NE(f.ctx, nullptr);
  ASSERT_EQ(GetFrameAt(f.ctx, 30, 0, 0, nullptr), 0);
  const std::vector<uint8_t> first = f.target;
  ASSERT_EQ(GetFrameAt(f.ctx, 11, 0, 0, nullptr), 0);
  EXPECT_NE(f.target, first);
  ASSERT_EQ(GetFrameAt(f.ctx, 30, 0, 0, nullptr), 0);
  EXPECT_EQ(f.target, first);
}

TEST(GetFrameAt, SecondsFollowTheStreamTime) {
  Fetcher f("h264_aac.mp4");  // 25 fps
  ASSERT_NE(f.ctx, nullptr);
  double seconds = -1.0;
  ASSERT_EQ(GetFrameAt(f.ctx, 20, 0, 0, &seconds), 0);
  EXPECT_NEAR(seconds, 20 / 25.0, 1e-6);
}

TEST(GetFrameAt, BeyondTheLastFrameReportsTheEnd) {
  Fetcher f("h264_aac.mp4");
  ASSERT_NE(f.ctx, nullptr);
  ASSERT_EQ(GetFrameAt(f.ctx, 10, 0, 0, nullptr), 0);
  const std::vector<uint8_t> before = f.target;
  double seconds = -7.0;
  EXPECT_EQ(GetFrameAt(f.ctx, 50, 0, 0, &seconds), 1);
  EXPECT_EQ(GetFrameAt(f.ctx, 5000, 0, 0, &seconds), 1);
  EXPECT_EQ(seconds, -7.0);
  EXPECT_EQ(f.target, before);
  // The context still works afterwards.
  ASSERT_EQ(GetFrameAt(f.ctx, 2, 0, 0, nullptr), 0);
  EXPECT_EQ(f.shownNumber(), 2);
}

TEST(GetFrameAt, NullContext) {
  EXPECT_EQ(GetFrameAt(nullptr, 0, 0, 0, nullptr), -1);
  uint8_t buffer[16];
  EXPECT_EQ(GetFrameAtSamune(nullptr, 0, buffer, sizeof buffer, nullptr), -1);
}

TEST(GetFrameAt, ContextWithoutTargetWritesNothing) {
  for (int32_t slot : {-1, 32, 12}) {
    SetGlobalVideoTargetPointer(12, nullptr, 320, 240);
    MediaContext* ctx = nullptr;
    ASSERT_EQ(OpenMedia(fixturePath("h264_aac.mp4").c_str(), &ctx, 0, 1, slot), 0);
    double seconds = -7.0;
    const int32_t result = GetFrameAt(ctx, 3, 0, 0, &seconds);
    EXPECT_TRUE(result == 1 || result == -1) << result;
    EXPECT_EQ(seconds, -7.0);
    CloseMedia(ctx);
  }
}

// ---- GetFrameAtSamune ---------------------------------------------------------

TEST(GetFrameAtSamune, BufferOneByteShortIsRefusedUntouched) {
  Fetcher f("h264_aac.mp4", 2);
  ASSERT_NE(f.ctx, nullptr);
  const int32_t bytes = f.width * f.height * 4;
  std::vector<uint8_t> buffer(bytes, kCanary);
  double seconds = -7.0;
  EXPECT_EQ(GetFrameAtSamune(f.ctx, 9, buffer.data(), bytes - 1, &seconds), -3);
  EXPECT_EQ(seconds, -7.0);
  EXPECT_EQ(buffer, std::vector<uint8_t>(bytes, kCanary));

  ASSERT_EQ(GetFrameAtSamune(f.ctx, 9, buffer.data(), bytes, &seconds), 0);
  EXPECT_EQ(frameNumberIn(buffer.data(), f.width, f.height, f.width * 4), 9);
  EXPECT_NEAR(seconds, 9 / 25.0, 1e-6);
  int32_t bpp = 0;
  GetVideoInfo(f.ctx, nullptr, nullptr, &bpp, nullptr, nullptr);
  EXPECT_EQ(bpp, 4);
  EXPECT_EQ(GetFrameAtSamune(f.ctx, 9, buffer.data(), bytes, nullptr), 0);
  EXPECT_EQ(GetFrameAtSamune(f.ctx, 9, nullptr, bytes, nullptr), -1);
  EXPECT_EQ(GetFrameAtSamune(f.ctx, 500, buffer.data(), bytes, nullptr), 1);
}

// BGR pixels to BGRA, so the frame number reader can read them.
std::vector<uint8_t> widenBgr(const std::vector<uint8_t>& bgr, int width, int height) {
  std::vector<uint8_t> bgra(size_t(width) * height * 4, 255);
  for (size_t i = 0; i < size_t(width) * height; ++i) std::memcpy(&bgra[i * 4], &bgr[i * 3], 3);
  return bgra;
}

TEST(GetFrameAtSamune, NewSourceWithoutAlphaSwitchesToThreeBytes) {
  // Frames 25-49 of this file are smaller than the stream header says, so
  // the converter is rebuilt for them: BGR, as the source has no alpha.
  Fetcher f("size_change.mkv");
  ASSERT_NE(f.ctx, nullptr);
  const int32_t bgrBytes = f.width * f.height * 3;
  std::vector<uint8_t> buffer(size_t(f.width) * f.height * 4, kCanary);
  EXPECT_EQ(GetFrameAtSamune(f.ctx, 30, buffer.data(), bgrBytes - 1, nullptr), -3);
  int32_t bpp = 0;
  GetVideoInfo(f.ctx, nullptr, nullptr, &bpp, nullptr, nullptr);
  EXPECT_EQ(bpp, 3);
  ASSERT_EQ(GetFrameAtSamune(f.ctx, 30, buffer.data(), bgrBytes, nullptr), 0);
  EXPECT_EQ(buffer[bgrBytes], kCanary);
  buffer.resize(bgrBytes);
  EXPECT_EQ(frameNumberIn(widenBgr(buffer, f.width, f.height).data(), f.width, f.height,
                          f.width * 4),
            30);

  // Back to a source of the first size: rebuilt again, still BGR.
  ASSERT_EQ(GetFrameAtSamune(f.ctx, 4, buffer.data(), bgrBytes, nullptr), 0);
  EXPECT_EQ(frameNumberIn(widenBgr(buffer, f.width, f.height).data(), f.width, f.height,
                          f.width * 4),
            4);

  // The frame target keeps receiving BGRA whatever the thumbnail path left.
  for (int64_t n : {4, 30}) {
    ASSERT_EQ(GetFrameAt(f.ctx, n, 0, 0, nullptr), 0);
    EXPECT_EQ(f.shownNumber(), n);
    EXPECT_EQ(f.target[3], 255) << "alpha of a BGRA pixel";
  }
}

// ---- Reach and keeping the place ---------------------------------------------

TEST(GetFrameAt, ReachesEveryFrameBetweenKeyFramesThreeHundredApart) {
  // Key frames at 0 and 300 only, with AAC beside the video: about two audio
  // packets per video packet on the way to the target.
  for (int64_t n : {299, 250, 324}) {
    Fetcher f("long_gop.mp4");
    ASSERT_NE(f.ctx, nullptr);
    ASSERT_EQ(GetFrameAt(f.ctx, n, 0, 0, nullptr), 0) << n;
    EXPECT_EQ(f.shownNumber(), n);
    std::vector<uint8_t> thumb(f.target.size(), kCanary);
    ASSERT_EQ(GetFrameAtSamune(f.ctx, n, thumb.data(), int32_t(thumb.size()), nullptr), 0) << n;
    EXPECT_EQ(frameNumberIn(thumb.data(), f.width, f.height, f.width * 4), n);
  }
}

// A fetch on a context of its own: what any fetch of that frame must give.
struct Fetched {
  int32_t result = -9;
  std::vector<uint8_t> pixels;
  double seconds = -1.0;
};

Fetched freshFetch(const std::string& fixture, int64_t n, int32_t decoderThreads = 0) {
  Fetcher f(fixture, 1, decoderThreads);
  Fetched out;
  out.result = GetFrameAt(f.ctx, n, 0, 0, &out.seconds);
  out.pixels = f.target;
  return out;
}

struct PlaceCase {
  const char* name;
  const char* fixture;
  std::vector<int64_t> frames;  // fetched in this order on one context
};

std::vector<int64_t> range(int64_t from, int64_t to) {  // inclusive, either direction
  std::vector<int64_t> out;
  for (int64_t n = from;; n += from <= to ? 1 : -1) {
    out.push_back(n);
    if (n == to) break;
  }
  return out;
}

std::vector<int64_t> joined(std::initializer_list<std::vector<int64_t>> parts) {
  std::vector<int64_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class FetchOnOneContext : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(FetchOnOneContext, GivesThePixelsAndTimesOfAFreshContext) {
  const PlaceCase& c = GetParam();
  Fetcher f(c.fixture);
  ASSERT_NE(f.ctx, nullptr);
  std::map<int64_t, Fetched> fresh;
  for (int64_t n : c.frames) {
    double seconds = -1.0;
    ASSERT_EQ(GetFrameAt(f.ctx, n, 0, 0, &seconds), 0) << "frame " << n;
    auto it = fresh.find(n);
    if (it == fresh.end()) it = fresh.emplace(n, freshFetch(c.fixture, n)).first;
    ASSERT_EQ(it->second.result, 0) << "fresh frame " << n;
    EXPECT_EQ(f.shownNumber(), n);
    EXPECT_TRUE(f.target == it->second.pixels) << "frame " << n;
    EXPECT_EQ(seconds, it->second.seconds) << "frame " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, FetchOnOneContext,
    ::testing::Values(
        // B-frames, 12-frame GOP: every frame forward (to the frames held back
        // at the end), every frame backward, and skips both ways.
        PlaceCase{"forward", "h264_aac.mp4", range(0, 49)},
        PlaceCase{"backward", "h264_aac.mp4", range(49, 0)},
        PlaceCase{"random", "h264_aac.mp4", {3, 4, 6, 11, 12, 13, 30, 29, 31, 45, 2, 48, 49, 0, 47}},
        // Key frames 300 apart: a jump far into the interval, steps across
        // the key frame at 300, back into the first interval.
        PlaceCase{"long_gop_forward", "long_gop.mp4", joined({range(0, 2), {150, 151}, range(292, 306), {324}})},
        PlaceCase{"long_gop_backward", "long_gop.mp4", {324, 310, 301, 300, 299, 298, 250, 10, 0}},
        PlaceCase{"long_gop_random", "long_gop.mp4", {120, 299, 5, 301, 302, 180, 181, 324, 100, 101}},
        // Other containers and codecs: Matroska cues, WebM VP9, MOV MPEG-4,
        // and a picture size that changes mid-stream.
        PlaceCase{"mkv_forward", "h264_aac.mkv", range(0, 59)},
        PlaceCase{"webm_forward", "vp9_opus.webm", range(0, 49)},
        PlaceCase{"mov_random", "mpeg4_pcm.mov", {5, 6, 8, 10, 11, 40, 20, 21, 48}},
        PlaceCase{"size_change_forward", "size_change.mkv", range(20, 30)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FrameAccess, ReachesEveryFrameBetweenKeyFramesTwelveHundredApart) {
  // Key frames at 0 and 1200 of 1230, three B-frames, AAC beside. An MPEG-TS
  // seek lands after the key frame a target needs and is made again from
  // far back: the packets read on the way to that key frame must not use up
  // the bound. Each fetch on a fresh context.
  for (const char* fixture :
       {"keys_1200_apart.mp4", "keys_1200_apart.mov", "keys_1200_apart.mkv", "keys_1200_apart.ts"}) {
    SCOPED_TRACE(fixture);
    for (int64_t n : {1199, 1100, 0, 1229}) {
      Fetcher f(fixture);
      ASSERT_NE(f.ctx, nullptr);
      ASSERT_EQ(GetFrameAt(f.ctx, n, 0, 0, nullptr), 0) << n;
      EXPECT_EQ(f.shownNumber(), n);
    }
    Fetcher exporter(fixture), player(fixture);
    int32_t rc = 0;
    do {
      rc = ExportSeek(exporter.ctx, 1199, 0, 0, nullptr);
    } while (rc == 0);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(exporter.shownNumber(), 1199);
    EXPECT_EQ(SeekAndPrepare(player.ctx, 1198, 0, 0, nullptr), 0);
    EXPECT_EQ(player.shownNumber(), 1198);
  }
}

TEST(GetFrameAt, EveryFrameIsTheFreshContextsWhateverWasFetchedBefore) {
  // Key frames 250 apart, B-frames. One context fetches every frame, each
  // right after a fetch of some other frame (before or after it, in or out
  // of its key frame's interval); frames on both sides of the key frame and
  // at the ends are compared with a fresh context's, pixels and time.
  constexpr int64_t kFrames = 300;
  const std::vector<int64_t> compared = {0, 1, 2, 100, 200, 248, 249, 250, 251, 290, 298, 299};
  for (const char* fixture : {"keys_250_apart.ts", "keys_250_apart.mp4"}) {
    SCOPED_TRACE(fixture);
    std::map<int64_t, Fetched> fresh;
    for (int64_t n : compared) fresh.emplace(n, freshFetch(fixture, n, 1));
    Fetcher f(fixture, 1, 1);
    ASSERT_NE(f.ctx, nullptr);
    for (int64_t n = 0; n < kFrames; ++n) {
      const int64_t before = (n * 113 + 57) % kFrames;
      ASSERT_EQ(GetFrameAt(f.ctx, before, 0, 0, nullptr), 0) << before;
      double seconds = -1.0;
      ASSERT_EQ(GetFrameAt(f.ctx, n, 0, 0, &seconds), 0) << n << " after " << before;
      EXPECT_EQ(f.shownNumber(), n) << "after " << before;
      const auto it = fresh.find(n);
      if (it == fresh.end()) continue;
      ASSERT_EQ(it->second.result, 0) << "fresh frame " << n;
      EXPECT_TRUE(f.target == it->second.pixels) << n << " after " << before;
      EXPECT_EQ(seconds, it->second.seconds) << n << " after " << before;
    }
  }
}

TEST(GetFrameAt, AfterExportReadingOrPlaybackGivesTheFramesOfAFreshContext) {
  // Other operations move the demuxer and the decoder between two fetches;
  // the second fetch must not decode on from a place that is gone.
  struct Mover {
    const char* name;
    std::function<void(MediaContext*)> move;
  };
  const std::vector<Mover> movers = {
      {"sequential", [](MediaContext* m) { for (int i = 0; i < 30; ++i) GetNextFrameSequential(m, 0, 0, nullptr); }},
      {"fast forward", [](MediaContext* m) { GetFrameFastForward(m, 40, 0, 0, nullptr); }},
      {"export seek", [](MediaContext* m) { ExportSeek(m, 2, 0, 0, nullptr); }},
      {"seek and prepare", [](MediaContext* m) { SeekAndPrepare(m, 35, 0, 0, nullptr); }},
  };
  const Fetched expected = freshFetch("h264_aac.mp4", 14);
  for (const Mover& m : movers) {
    Fetcher f("h264_aac.mp4");
    ASSERT_NE(f.ctx, nullptr);
    ASSERT_EQ(GetFrameAt(f.ctx, 12, 0, 0, nullptr), 0);
    m.move(f.ctx);
    double seconds = -1.0;
    ASSERT_EQ(GetFrameAt(f.ctx, 14, 0, 0, &seconds), 0) << m.name;
    EXPECT_EQ(f.shownNumber(), 14) << m.name;
    EXPECT_TRUE(f.target == expected.pixels) << m.name;
    EXPECT_EQ(seconds, expected.seconds) << m.name;
  }
}

// Bytes the demuxer reads for one fetch (avio's own count; no timing).
int64_t bytesReadFor(Fetcher& f, int64_t n) {
  const int64_t before = f.ctx->formatContext->pb->bytes_read;
  EXPECT_EQ(GetFrameAt(f.ctx, n, 0, 0, nullptr), 0) << n;
  EXPECT_EQ(f.shownNumber(), n);
  return f.ctx->formatContext->pb->bytes_read - before;
}

TEST(GetFrameAt, StepsAheadReadOnAndJumpsToALaterKeyFrameSeek) {
  // Key frames at 0 and 300. Fresh fetches read from the key frame before.
  Fetcher fresh201("long_gop.mp4"), fresh310("long_gop.mp4"), stepper("long_gop.mp4"), jumper("long_gop.mp4");
  ASSERT_TRUE(fresh201.ctx && fresh310.ctx && stepper.ctx && jumper.ctx);
  const int64_t from0 = bytesReadFor(fresh201, 201);
  const int64_t from300 = bytesReadFor(fresh310, 310);
  bytesReadFor(stepper, 200);
  const int64_t step = bytesReadFor(stepper, 201);
  bytesReadFor(jumper, 5);
  const int64_t jump = bytesReadFor(jumper, 310);
  EXPECT_LT(step * 2, from0) << "the step decoded from the key frame again";
  EXPECT_LT(jump, from300 * 2) << "the jump decoded through instead of seeking to the nearer key frame";
}

// ---- One context, both kinds of target -----------------------------------------

TEST(GetFrameAtSamune, AfterExportReadingGivesTheThumbnailOfAFreshContext) {
  struct Reader {
    const char* name;
    std::function<void(MediaContext*)> read;
  };
  const std::vector<Reader> readers = {
      {"sequential",
       [](MediaContext* m) {
         ExportSeek(m, 0, 0, 0, nullptr);
         for (int i = 0; i < 8; ++i) GetNextFrameSequential(m, 0, 0, nullptr);
       }},
      {"fast forward", [](MediaContext* m) { GetFrameFastForward(m, 8, 0, 0, nullptr); }},
  };
  for (const Reader& r : readers) {
    Fetcher used("h264_aac.mp4", 2), fresh("h264_aac.mp4", 2);
    ASSERT_TRUE(used.ctx && fresh.ctx);
    r.read(used.ctx);
    const int32_t bytes = used.width * used.height * 4;
    std::vector<uint8_t> a(bytes, kCanary), b(bytes, kCanary);
    ASSERT_EQ(GetFrameAtSamune(used.ctx, 20, a.data(), bytes, nullptr), 0) << r.name;
    ASSERT_EQ(GetFrameAtSamune(fresh.ctx, 20, b.data(), bytes, nullptr), 0) << r.name;
    int32_t usedBpp = 0, freshBpp = 0;
    GetVideoInfo(used.ctx, nullptr, nullptr, &usedBpp, nullptr, nullptr);
    GetVideoInfo(fresh.ctx, nullptr, nullptr, &freshBpp, nullptr, nullptr);
    EXPECT_EQ(usedBpp, freshBpp) << r.name;
    EXPECT_TRUE(a == b) << r.name;
    EXPECT_EQ(frameNumberIn(a.data(), used.width, used.height, used.width * 4), 20) << r.name;
  }
}

TEST(GetFrameAt, StreamWithoutAverageRateCountsFramesAsTheExportReadersDo) {
  // An average rate of 0/0: frame numbers count at the context's frame rate
  // (25 here) in the fetch and in the export readers alike.
  Fetcher fetch("h264_aac.mp4"), read("h264_aac.mp4");
  ASSERT_TRUE(fetch.ctx && read.ctx);
  fetch.ctx->videoStream->avg_frame_rate = AVRational{0, 0};
  read.ctx->videoStream->avg_frame_rate = AVRational{0, 0};
  double fetched = -1.0, exported = -1.0;
  ASSERT_EQ(GetFrameAt(fetch.ctx, 20, 0, 0, &fetched), 0);
  ASSERT_EQ(ExportSeek(read.ctx, 20, 0, 0, &exported), 1);
  EXPECT_EQ(fetch.shownNumber(), 20);
  EXPECT_EQ(read.shownNumber(), 20);
  EXPECT_DOUBLE_EQ(fetched, exported);
}

}  // namespace
