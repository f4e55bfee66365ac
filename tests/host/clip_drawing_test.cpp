// Clips drawn on the canvas through a transition, read back: the dissolve's
// middle frame is a 50/50 mix, the fade's middle is the background, a wipe
// and a slide split the frame where they should; a still is drawn from its
// cache and a source clip from its upload slot shows the frame its reader
// gave.
#include <gtest/gtest.h>

#include <ostrel/render.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/frame_number.h"
#include "graph/clip_drawing.h"
#include "graph/clip_reader.h"
#include "model/timeline_layout.h"

namespace ostrel::host {
namespace {

constexpr int kWidth = 320, kHeight = 180;

struct Canvas {
  Canvas(int width, int height) : width(width), height(height), pixels(size_t(width) * height * 4) {
    ReleaseRenderEngine();
    EXPECT_EQ(InitRenderEngine(), 0);
    EXPECT_EQ(SetCanvasSize(width, height), 0);
  }
  ~Canvas() { ReleaseRenderEngine(); }
  void read() { ASSERT_EQ(GetFramePixels(pixels.data(), static_cast<int32_t>(pixels.size())), 0); }
  // B, G, R of (x, y).
  std::array<int, 3> at(int x, int y) const {
    const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
  }
  int width, height;
  std::vector<uint8_t> pixels;
};

Clip colourClip(Color c, int64_t frames) {
  Clip clip;
  clip.kind = Clip::Kind::Color;
  clip.color = c;
  clip.frames = frames;
  clip.look.place = {kWidth / 2.0f, kHeight / 2.0f, kWidth, kHeight};
  return clip;
}

// A still: the left half red, the right half green.
BgraImage halves() {
  BgraImage image;
  image.width = 64;
  image.height = 36;
  image.pixels.resize(size_t(64) * 36 * 4);
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = &image.pixels[(size_t(y) * 64 + x) * 4];
      p[0] = 0, p[1] = x < 32 ? 0 : 255, p[2] = x < 32 ? 255 : 0, p[3] = 255;
    }
  return image;
}

// Draws frame `frame` of a track of a still (the halves) followed by a blue
// colour clip through `type`, over a grey background.
void drawTransitionFrame(TransitionType type, int64_t frame, const BgraImage& still) {
  Timeline t;
  Track& track = t.tracks.emplace_back();
  Clip image;
  image.kind = Clip::Kind::Image;
  image.frames = 30;
  image.look.place = {kWidth / 2.0f, kHeight / 2.0f, kWidth, kHeight};
  image.look.fit = VideoLayer::Fit::Stretch;
  track.clips = {image, colourClip({0, 0, 1, 1}, 30)};
  track.clips[1].transition = {type, Direction::Left, 9};
  TimelineLayout layout;
  std::string error;
  ASSERT_TRUE(layOutTimeline(t, layout, error)) << error;
  ClipPicture stillPicture;
  stillPicture.kind = ClipPicture::Kind::Image;
  stillPicture.image = &still;
  stillPicture.imageKey = 77;
  stillPicture.picture.storedWidth = stillPicture.picture.shownWidth = still.width;
  stillPicture.picture.storedHeight = stillPicture.picture.shownHeight = still.height;
  BeginFrame(0.5f, 0.5f, 0.5f, 1);
  const std::vector<TrackShot> shots = shotsAt(t, layout, frame);
  for (const ClipShot& shot : shots[0].shots)
    drawClipShot(track.clips[shot.clip], shot, shot.clip == 0 ? stillPicture : ClipPicture{}, kWidth, kHeight);
  ASSERT_EQ(EndFrame(), 0);
}

TEST(ClipDrawing, TransitionsLookAsTheirProgressSays) {
  Canvas canvas(kWidth, kHeight);
  const BgraImage still = halves();
  using Px = std::array<int, 3>;  // B, G, R
  auto near = [](Px a, Px b) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(a[i] - b[i]) > 2) return false;
    return true;
  };
  const int left = kWidth / 4, right = 3 * kWidth / 4, y = kHeight / 2;
  // Frame 25 is the middle of the 9 transition frames (21 to 29).
  drawTransitionFrame(TransitionType::Dissolve, 25, still);
  canvas.read();
  EXPECT_TRUE(near(canvas.at(left, y), Px{128, 0, 128})) << canvas.at(left, y)[0] << " " << canvas.at(left, y)[2];
  EXPECT_TRUE(near(canvas.at(right, y), Px{128, 128, 0}));
  drawTransitionFrame(TransitionType::Fade, 25, still);
  canvas.read();
  EXPECT_TRUE(near(canvas.at(left, y), Px{128, 128, 128}));
  EXPECT_TRUE(near(canvas.at(right, y), Px{128, 128, 128}));
  // Wipe left at its middle: the still's left half stays, blue has come in
  // from the right.
  drawTransitionFrame(TransitionType::Wipe, 25, still);
  canvas.read();
  EXPECT_TRUE(near(canvas.at(left, y), Px{0, 0, 255}));
  EXPECT_TRUE(near(canvas.at(right, y), Px{255, 0, 0}));
  // Slide left at its middle: the still is pushed half out, its right half
  // now on the left.
  drawTransitionFrame(TransitionType::Slide, 25, still);
  canvas.read();
  EXPECT_TRUE(near(canvas.at(left, y), Px{0, 255, 0}));
  EXPECT_TRUE(near(canvas.at(right, y), Px{255, 0, 0}));
  // Before the transition the still alone, at full strength.
  drawTransitionFrame(TransitionType::Dissolve, 20, still);
  canvas.read();
  EXPECT_TRUE(near(canvas.at(left, y), Px{0, 0, 255}));
  EXPECT_TRUE(near(canvas.at(right, y), Px{0, 255, 0}));
}

TEST(ClipDrawing, ASourceClipShowsTheFrameItsReaderGaveThroughItsSlot) {
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  Canvas canvas(320, 240);
  ASSERT_EQ(InitBuf(320, 240, 2), 2);
  ClipReader reader(ostrel::test::fixturePath("h264_aac.mp4"), 12);
  std::string error;
  Clip clip;
  clip.look.place = {160, 120, 320, 240};
  ClipPicture picture;
  picture.kind = ClipPicture::Kind::Slot;
  picture.slot = 1;
  picture.imageKey = 5;
  picture.picture.storedWidth = picture.picture.shownWidth = 320;
  picture.picture.storedHeight = picture.picture.shownHeight = 240;
  for (int64_t hundredths : {48, 68, 128}) {
    const ClipReader::Frame* frame = reader.frameAt(Rational{hundredths, 100}, Rational{1, 25}, false, error);
    ASSERT_NE(frame, nullptr) << error;
    std::memcpy(GetVramPtr(1), frame->pixels, size_t(320) * 240 * 4);
    ASSERT_NE(PrepareSlot(1), nullptr);
    BeginFrame(0, 0, 0, 1);
    drawClipShot(clip, ClipShot{}, picture, 320, 240);
    ASSERT_EQ(EndFrame(), 0);
    canvas.read();
    // 25 fps: the frame nearest 0.48 s is 12, 0.68 s 17, 1.28 s 32.
    const int64_t expected = hundredths / 4;
    EXPECT_EQ(ostrel::test::frameNumberIn(canvas.pixels.data(), 320, 240, 320 * 4), expected) << hundredths;
  }
}

}  // namespace
}  // namespace ostrel::host
