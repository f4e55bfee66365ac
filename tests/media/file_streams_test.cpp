// GetFileStreams counts a file's streams without decoding: video apart from
// attached pictures, so a sound file's cover is never counted as video.
#include <gtest/gtest.h>

#include <ostrel/media.h>

#include "support/fixtures.h"

namespace {

using ostrel::test::fixturePath;

TEST(GetFileStreams, CountsVideoAttachedPicturesAndAudio) {
  const struct {
    const char* fixture;
    int32_t result, video, pictures, audio;
  } cases[] = {
      {"tiny.mp4", 0, 1, 0, 1},
      {"cover_art.mp3", 0, 0, 1, 1},
      {"audio_only.m4a", 0, 0, 0, 1},
      {"not_media.mp4", -2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    int32_t video = -7, pictures = -7, audio = -7;
    EXPECT_EQ(GetFileStreams(fixturePath(c.fixture).c_str(), &video, &pictures, &audio), c.result);
    EXPECT_EQ(video, c.video);
    EXPECT_EQ(pictures, c.pictures);
    EXPECT_EQ(audio, c.audio);
  }
  int32_t video = -7;
  EXPECT_EQ(GetFileStreams(nullptr, &video, nullptr, nullptr), -1);
  EXPECT_EQ(video, 0);
  EXPECT_EQ(GetFileStreams(fixturePath("tiny.mp4").c_str(), nullptr, nullptr, nullptr), 0);
  // URL forms are not local files.
  EXPECT_EQ(GetFileStreams(("concat:" + fixturePath("tiny.mp4")).c_str(), &video, nullptr, nullptr), -2);
}

}  // namespace
