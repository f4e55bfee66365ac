// Playback of an HDR source shows its pictures tone-mapped to SDR BT.709,
// as the fetch does (hdr_tone_map_test.cpp): the picture SeekAndPrepare
// delivers and the ones GetSyncedFrame hands out, converted ahead by the
// video thread or in the call itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "media_session.h"
#include "support/fixtures.h"

namespace {

using ostrel::test::fixturePath;
using ostrel::test::MediaSession;
using ostrel::test::waitUntil;

// The largest difference of B, G, R between two BGRA pictures of the same
// size, over every pixel (the bars do not change from frame to frame).
int worstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 != 3) worst = std::max(worst, std::abs(a[i] - b[i]));
  }
  return worst;
}

TEST(HdrPlayback, ShowsThePicturesTheFetchShows) {
  for (const char* fixture : {"bars_hlg.mp4", "bars_pq.mp4"}) {
    SCOPED_TRACE(fixture);
    MediaSession session(fixture);
    ASSERT_NE(session.ctx, nullptr);
    ASSERT_EQ(GetFrameAt(session.ctx, 0, 0, 0, nullptr), 0);
    const std::vector<uint8_t> fetched = session.pixels;

    std::fill(session.pixels.begin(), session.pixels.end(), 0);
    ASSERT_EQ(InitializePlayback(session.ctx), 0);
    ASSERT_EQ(SeekAndPrepare(session.ctx, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(worstDifference(session.pixels, fetched), 0) << "seek and prepare";

    ASSERT_EQ(Play(session.ctx), 0);
    std::vector<uint8_t> handed(session.pixels.size());
    int shown = 0;
    waitUntil([&] {
      double seconds = -1;
      if (GetSyncedFrame(session.ctx, handed.data(), 0, nullptr, nullptr, nullptr, &seconds) != 0) return false;
      ++shown;
      // Lossy coding changes the bars a little from frame to frame.
      EXPECT_LE(worstDifference(handed, fetched), 3) << "frame at " << seconds;
      return seconds >= 0.159;  // the last of the 5 frames
    });
    Pause(session.ctx);
    EXPECT_GT(shown, 0);
  }
}

}  // namespace
