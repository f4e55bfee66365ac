// HDR sources (10-bit HEVC in BT.2020 with the HLG or the PQ transfer, as
// phones record them) come out tone-mapped to SDR BT.709 by every path that
// turns a decoded picture into output: the fetch, the thumbnail, the export
// readers and the proxy, each within 3 levels of the ffmpeg program running
// the library's mapping on the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "media_session.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::MediaSession;
using ostrel::test::TempDir;

constexpr int kWidth = 640, kHeight = 360;

// The mapping the library documents (media/context/tone_map.h), run by the
// ffmpeg program.
constexpr const char* kToneMap =
    "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
    "zscale=t=bt709:m=bt709:r=tv,format=yuv420p";

// Frame 0 of `file` as B, G, R, A rows, through `filter` (none: as it is).
std::string ffmpegBgra(const std::string& file, const std::string& filter, int width = kWidth) {
  const std::string vf = filter.empty() ? "" : " -vf '" + filter + "'";
  return commandOutput("ffmpeg -v error -nostdin -i '" + file + "'" + vf + " -frames:v 1 -f rawvideo -pix_fmt bgra " +
                       "-s " + std::to_string(width) + "x" + std::to_string(width * kHeight / kWidth) + " - 2>/dev/null");
}

// The centres of the seven bars of the top row and of the three patches of
// the bottom row that are not black (pixel positions at the full size).
struct Patch {
  int x, y;
};
const Patch kPatches[] = {{45, 100},  {137, 100}, {228, 100}, {320, 100}, {411, 100},
                          {502, 100}, {594, 100}, {57, 320},  {171, 320}, {285, 320}};

// The largest difference of B, G, R at the patches (scaled to `width`).
int worstAtPatches(const uint8_t* ours, int bytesPerPixel, const std::string& reference, int width = kWidth) {
  int worst = 0;
  for (const Patch& p : kPatches) {
    const size_t at = size_t(p.y * width / kWidth) * width + p.x * width / kWidth;
    for (int c = 0; c < 3; ++c) {
      worst = std::max(worst, std::abs(ours[at * bytesPerPixel + c] - static_cast<uint8_t>(reference[at * 4 + c])));
    }
  }
  return worst;
}

class HdrSources : public testing::TestWithParam<const char*> {};

TEST_P(HdrSources, FetchThumbnailAndExportReadersToneMapToSdr) {
  const std::string file = fixturePath(GetParam());
  const std::string reference = ffmpegBgra(file, kToneMap);
  ASSERT_EQ(reference.size(), size_t(kWidth) * kHeight * 4);
  // Without the mapping the bars are far off (the HLG red bar is 196, 5, 0
  // read as SDR against 217, 0, 0 mapped): the check can fail.
  MediaSession session(GetParam());
  ASSERT_NE(session.ctx, nullptr);
  ASSERT_GT(worstAtPatches(reinterpret_cast<const uint8_t*>(ffmpegBgra(file, "").data()), 4, reference), 10);

  ASSERT_EQ(GetFrameAt(session.ctx, 0, 0, 0, nullptr), 0);
  EXPECT_LE(worstAtPatches(session.pixels.data(), 4, reference), 3) << "fetch";

  std::vector<uint8_t> thumb(size_t(kWidth) * kHeight * 4);
  ASSERT_EQ(GetFrameAtSamune(session.ctx, 0, thumb.data(), static_cast<int32_t>(thumb.size()), nullptr), 0);
  int32_t bytesPerPixel = 0;
  GetVideoInfo(session.ctx, nullptr, nullptr, &bytesPerPixel, nullptr, nullptr);
  EXPECT_LE(worstAtPatches(thumb.data(), bytesPerPixel, reference), 3) << "thumbnail";

  std::fill(session.pixels.begin(), session.pixels.end(), 0);
  ASSERT_EQ(ExportSeek(session.ctx, 0, 0, 0, nullptr), 1);
  EXPECT_LE(worstAtPatches(session.pixels.data(), 4, reference), 3) << "export seek";
  std::fill(session.pixels.begin(), session.pixels.end(), 0);
  int32_t next = 0;
  for (int call = 0; call < 200 && next == 0; ++call) next = GetNextFrameSequential(session.ctx, 0, 0, nullptr);
  ASSERT_EQ(next, 1);
  EXPECT_LE(worstAtPatches(session.pixels.data(), 4, reference), 3) << "sequential";

  // A context reading at half size maps before it scales.
  MediaContext* half = nullptr;
  std::vector<uint8_t> small(size_t(kWidth / 2) * (kHeight / 2) * 4);
  SetGlobalVideoTargetPointer(6, small.data(), kWidth / 2, kHeight / 2);
  ASSERT_EQ(OpenMedia(file.c_str(), &half, 0, 2, 6), 0);
  ASSERT_EQ(GetFrameAt(half, 0, 0, 0, nullptr), 0);
  EXPECT_LE(worstAtPatches(small.data(), 4, ffmpegBgra(file, kToneMap, kWidth / 2), kWidth / 2), 3) << "half size";
  CloseMedia(half);
}

// The proxy's pictures are mapped too, and its stream says what they are:
// BT.709 SDR, not the source's BT.2020 HLG or PQ.
TEST_P(HdrSources, ProxyIsToneMappedAndTaggedBt709) {
  TempDir dir;
  const std::string file = fixturePath(GetParam());
  const std::string proxy = dir.file("proxy.mov");
  char error[256] = "";
  ASSERT_EQ(CreateProxyFile(file.c_str(), proxy.c_str(), "libx264", 0, 20000, 0, error, sizeof error), 0) << error;
  EXPECT_EQ(commandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                          "stream=color_space,color_transfer,color_primaries,color_range -of csv=p=0 '" +
                          proxy + "'"),
            "tv,bt709,bt709,bt709\n");
  const std::string picture = ffmpegBgra(proxy, "", kWidth / 2);
  ASSERT_EQ(picture.size(), size_t(kWidth / 2) * (kHeight / 2) * 4);
  EXPECT_LE(worstAtPatches(reinterpret_cast<const uint8_t*>(picture.data()), 4,
                           ffmpegBgra(file, kToneMap, kWidth / 2), kWidth / 2),
            3);
}

INSTANTIATE_TEST_SUITE_P(Transfers, HdrSources, testing::Values("bars_hlg.mp4", "bars_pq.mp4"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(5, 3) == "hlg" ? std::string("Hlg")
                                                                                : std::string("Pq");
                         });

}  // namespace
