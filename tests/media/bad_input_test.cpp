// Files that once brought the process down, each through every export that
// reads media: the calls must return one of their documented failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::fixturePath;
using ostrel::test::TempDir;

// An H.264 stream without parameter sets opens (its decoder exists) but its
// pixel format is unknown: the context has no converter, so the fetches
// report -1, and the proxy cannot build its scaler. swscale used to abort
// the process on the unknown format.
TEST(BadInput, VideoWithoutParameterSetsFailsCleanly) {
  const std::string path = fixturePath("no_parameter_sets.ts");
  std::vector<uint8_t> target(64 * 48 * 4, 0);
  SetGlobalVideoTargetPointer(7, target.data(), 64, 48);
  MediaContext* ctx = nullptr;
  ASSERT_EQ(OpenMedia(path.c_str(), &ctx, 0, 1, 7), 0);
  double seconds = -1;
  EXPECT_EQ(GetFrameAt(ctx, 0, 0, 0, &seconds), -1);
  std::vector<uint8_t> thumb(64 * 48 * 4);
  EXPECT_EQ(GetFrameAtSamune(ctx, 0, thumb.data(), int32_t(thumb.size()), &seconds), -1);
  // No picture can be decoded: export reading finds the end.
  EXPECT_EQ(ExportSeek(ctx, 0, 0, 0, &seconds), 2);
  EXPECT_EQ(GetNextFrameSequential(ctx, 0, 0, &seconds), -1);
  EXPECT_EQ(seconds, -1);
  CloseMedia(ctx);

  TempDir dir;
  char error[128] = "";
  EXPECT_EQ(CreateProxyFile(path.c_str(), dir.file("proxy.mov").c_str(), "libx264", 0, 500, 0,
                            error, sizeof error),
            -1);
  EXPECT_NE(std::string(error), "");
}

}  // namespace
