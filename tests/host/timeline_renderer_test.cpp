// A timeline drawn frame by frame from real files (MP4s of two sizes, an
// MPEG-2 TS that starts at 1.44 s, a JPEG still, a long MP4): every frame outside a
// transition shows on the canvas the source frame its clip calls for (no
// frame of the previous clip after a cut, none missing or repeated), clips
// of other sizes are fitted to their boxes, a picture in picture sits on
// the track above, and a clip's reader is open only from a second before
// its first frame to its last.
// Bad files are refused before any frame, naming their clip.
#include <gtest/gtest.h>

#include <ostrel/render.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/frame_number.h"
#include "support/temp_dir.h"
#include "support/timeline_of.h"
#include "graph/timeline_probe.h"
#include "graph/timeline_renderer.h"

namespace ostrel::host {
namespace {

using ostrel::test::timelineOf;

using ostrel::test::fixturePath;
using ostrel::test::TempDir;

constexpr int kWidth = 320, kHeight = 240;

Clip clipOf(Clip::Kind kind, const std::string& path, int64_t in, int64_t out) {
  Clip c;
  c.kind = kind;
  c.path = path;
  c.inFrame = in;
  c.outFrame = out;
  c.frames = out - in;
  c.look.place = {kWidth / 2.0f, kHeight / 2.0f, kWidth, kHeight};
  c.look.fit = VideoLayer::Fit::Stretch;  // so the numbers fill the canvas's top half
  return c;
}

TEST(TimelineRenderer, EachFrameShowsItsClipsSourceFrameAcrossCuts) {
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  // A still of picture 7, as a JPEG.
  TempDir dir;
  const std::string still = dir.file("seven.jpg");
  ASSERT_EQ(ostrel::test::runCommand("ffmpeg -hide_banner -loglevel error -nostdin -y -i '" +
                                     fixturePath("h264_aac.mp4") + "' -vf 'select=eq(n\\,7)' -frames:v 1 -q:v 2 '" +
                                     still + "'"),
            0);
  const Clip::Kind source = Clip::Kind::Source;
  Clip pip = clipOf(Clip::Kind::Color, "", 0, 30);
  pip.color = {1, 0, 0, 1};
  pip.look.place = {260, 200, 80, 60};  // over the grey bottom half
  pip.start = 10;
  std::vector<Clip> main = {clipOf(source, fixturePath("h264_aac.mp4"), 5, 20),
                            clipOf(source, fixturePath("size_854x480.mp4"), 1, 5),
                            clipOf(source, fixturePath("late_start_mpeg2.ts"), 20, 30),
                            clipOf(source, fixturePath("h264_aac.mp4"), 40, 50),
                            clipOf(Clip::Kind::Image, still, 0, 4),
                            clipOf(source, fixturePath("long.mp4"), 100, 110)};
  main[5].transition = {TransitionType::Dissolve, Direction::Left, 3};
  Timeline t = timelineOf({main, {pip}});
  TimelineSources sources;
  std::string error;
  ASSERT_TRUE(probeTimeline(t, sources, error)) << error;
  TimelineLayout layout;
  ASSERT_TRUE(layOutTimeline(t, layout, error)) << error;

  ReleaseRenderEngine();
  ASSERT_EQ(InitRenderEngine(), 0);
  ASSERT_EQ(SetCanvasSize(kWidth, kHeight), 0);
  std::vector<uint8_t> canvas(size_t(kWidth) * kHeight * 4);
  {
    TimelineRenderer renderer;
    ASSERT_TRUE(renderer.prepare(t, layout, sources, kWidth, kHeight, error)) << error;
    size_t mostOpen = 0;
    for (int64_t f = 0; f < layout.frameCount; ++f) {
      BeginFrame(0, 0, 0, 1);
      ASSERT_TRUE(renderer.draw(f, error)) << error;
      ASSERT_EQ(EndFrame(), 0);
      ASSERT_EQ(GetFramePixels(canvas.data(), static_cast<int32_t>(canvas.size())), 0);
      // Open: the clips showing, and the next one from the time ahead
      // before its first frame; each closed after its last.
      const int64_t ahead = std::llround(TimelineRenderer::kOpenAheadSeconds * 25);
      size_t due = 0;
      bool next = false;
      for (size_t c = 0; c < t.tracks[0].clips.size(); ++c) {
        const ClipSpan& span = layout.spans[0][c];
        if (f >= span.start && f < span.end) ++due;
        else if (f < span.start && f >= span.start - ahead && !next) ++due, next = true;
        else if (f < span.start) next = true;
      }
      EXPECT_EQ(renderer.openClips(), due) << "frame " << f;
      mostOpen = std::max(mostOpen, renderer.openClips());
      const std::vector<TrackShot> shots = shotsAt(t, layout, f);
      ASSERT_FALSE(shots[0].shots.empty()) << f;
      const uint8_t* pipPixel = &canvas[(size_t(200) * kWidth + 260) * 4];
      EXPECT_EQ(pipPixel[2] > 200 && pipPixel[1] < 50, f >= 10 && f < 40) << "picture in picture on frame " << f;
      if (shots[0].shots.size() > 1) continue;  // inside the dissolve: two numbers mixed
      const ClipShot& s = shots[0].shots[0];
      const Clip& clip = t.tracks[0].clips[s.clip];
      // Sources at the output's rate: frame k of a clip is source frame in + k.
      const int64_t expected = clip.kind == Clip::Kind::Image ? 7 : clip.inFrame + s.clipFrame;
      EXPECT_EQ(ostrel::test::frameNumberIn(canvas.data(), kWidth, kHeight, kWidth * 4), expected)
          << "output frame " << f << ", " << clip.where << " frame " << s.clipFrame;
    }
    EXPECT_EQ(mostOpen, 2u);  // the clip showing and the next (or the two of the dissolve)
  }
  ReleaseRenderEngine();
}

TEST(TimelineRenderer, BadFilesAreRefusedBeforeAnyFrameNamingTheirClip) {
  TempDir dir;
  const std::string notes = dir.file("notes.jpg");
  std::ofstream(notes) << "not a picture";
  const Clip::Kind source = Clip::Kind::Source;
  struct Case {
    Timeline timeline;
    std::string start, mention;
  } cases[] = {
      {timelineOf({{clipOf(source, fixturePath("h264_aac.mp4"), 0, 10), clipOf(source, dir.file("gone.mp4"), 0, 10)}}),
       "tracks[0].clips[1]: ", "gone.mp4"},
      {timelineOf({{clipOf(source, fixturePath("h264_aac.mp4"), 0, 10)}, {clipOf(Clip::Kind::Image, notes, 0, 10)}}),
       "tracks[1].clips[0]: ", "not a PNG, JPEG or WebP still"},
      {timelineOf({{clipOf(source, fixturePath("audio_only.m4a"), 0, 10)}}), "tracks[0].clips[0]: ", "no video stream"},
      {[&] {
         Timeline t = timelineOf({{clipOf(source, fixturePath("h264_aac.mp4"), 0, 10)}});
         Track& music = t.tracks.emplace_back();
         music.soundOnly = true;
         AudioPiece piece;
         piece.where = "tracks[1].audio[0]";
         piece.path = fixturePath("video_only.mp4");
         music.audio.push_back(piece);
         return t;
       }(),
       "tracks[1].audio[0]: ", "no audio stream"},
  };
  for (Case& c : cases) {
    TimelineSources sources;
    std::string error;
    EXPECT_FALSE(probeTimeline(c.timeline, sources, error));
    EXPECT_EQ(error.rfind(c.start, 0), 0u) << error;
    EXPECT_NE(error.find(c.mention), std::string::npos) << error;
  }
  // A range past its source's end is refused once the source's length is known.
  Timeline past = timelineOf({{clipOf(source, fixturePath("h264_aac.mp4"), 40, 80)}});
  TimelineSources sources;
  std::string error;
  ASSERT_TRUE(probeTimeline(past, sources, error)) << error;
  TimelineLayout layout;
  EXPECT_FALSE(layOutTimeline(past, layout, error));
  EXPECT_NE(error.find("tracks[0].clips[0]: out 80 is past the end"), std::string::npos) << error;
}

}  // namespace
}  // namespace ostrel::host
