// The spacing judgement on its own: presentation times as demuxers give
// them, in decoding order, rounded to their time base, with gaps where a
// program stream leaves packets without a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "context/video_scan.h"

namespace {

using ostrel::media::unevenlySpaced;

// n times at `step` ticks from 0, the fraction rounded down (a muxer that
// truncates), in decoding order of I P B B (each P before the two B-frames
// it follows in time).
std::vector<int64_t> decodingOrder(int n, double step) {
  std::vector<int> order = {0};
  for (int i = 1; i < n; i += 3) {
    if (i + 2 < n) {
      order.insert(order.end(), {i + 2, i, i + 1});
    } else {
      for (int j = i; j < n; ++j) order.push_back(j);
    }
  }
  std::vector<int64_t> times;
  for (int at : order) times.push_back(static_cast<int64_t>(at * step));
  return times;
}

TEST(FrameSpacing, EvenAndUnevenTimes) {
  struct Case {
    const char* name;
    std::vector<int64_t> times;
    int64_t untimed;
    bool complete;
    bool uneven;
  };
  std::vector<int64_t> twoRates;
  for (int i = 0; i < 48; ++i) twoRates.push_back(i * 3750);              // 24 fps at 90 kHz
  for (int i = 0; i < 60; ++i) twoRates.push_back(180000 + i * 3000);     // then 30 fps
  std::vector<int64_t> gapped = {0, 40, 80, 160, 200, 240, 320};          // frames dropped at capture
  std::vector<int64_t> everyThird;                                        // a program stream's pattern
  for (int i = 0; i < 60; ++i)
    if (i % 3 != 2) everyThird.push_back(i * 3600);
  std::vector<int64_t> cutWindow = decodingOrder(600, 3600);
  cutWindow.resize(452);  // the window ends between a P-frame and its B-frames
  const std::vector<Case> cases = {
      {"B-frames in decoding order", decodingOrder(300, 3600), 0, true, false},
      {"29.97 fps on a millisecond clock", decodingOrder(300, 1001.0 / 30), 0, true, false},
      {"23.976 fps truncated to 90 kHz ticks", decodingOrder(300, 3753.75), 0, true, false},
      {"a window that cuts the last B-frames", cutWindow, 0, false, false},
      {"24 then 30 fps", twoRates, 0, true, true},
      {"gaps of a dropped frame", gapped, 0, true, true},
      {"slots left by packets without a time", everyThird, 20, true, false},
      {"more slots than packets without a time", everyThird, 5, true, true},
  };
  for (const Case& c : cases) EXPECT_EQ(unevenlySpaced(c.times, c.untimed, c.complete), c.uneven) << c.name;
}

}  // namespace
