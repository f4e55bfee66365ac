// The readers of a timeline's source clips: each output frame of a timeline
// of numbered sources of different rates, sizes and containers gets exactly
// the source frame its clip's time calls for, across cuts and through a
// transition (where two readers serve one frame), with the readers made a
// second before their clip and dropped after it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "io/media_file.h"
#include "support/fixtures.h"
#include "support/frame_number.h"
#include "graph/clip_reader.h"
#include "model/timeline_frame.h"
#include "model/timeline_layout.h"

namespace ostrel::host {
namespace {

using ostrel::test::fixturePath;
using ostrel::test::frameNumberIn;

Clip sourceClip(const std::string& fixture, int64_t in, int64_t out) {
  Clip c;
  c.kind = Clip::Kind::Source;
  c.path = fixturePath(fixture);
  c.where = fixture;
  c.inFrame = in;
  c.outFrame = out;
  MediaFile file;
  std::string error;
  EXPECT_TRUE(file.open(c.path, 1, -1, error)) << error;
  const VideoInfo info = file.info();
  c.timing.frameRate = makeRational(info.rateNum, info.rateDen);
  c.timing.startSeconds = multiply(Rational{info.startTimestamp, 1}, makeRational(info.timeBaseNum, info.timeBaseDen));
  c.timing.frameCount = info.frameCount;
  return c;
}

// The frame of a constant-rate source (frame n at start + n / rate) that
// the shot shows: the one nearest its instant (a tie to the later one),
// unless that one lies half the shot's spacing or more after the instant;
// the in point on the clip's first frame.
int64_t expectedNumber(const Clip& clip, const ClipShot& shot) {
  if (shot.clipFrame == 0) return clip.inFrame;
  const Rational x = multiply(subtract(shot.sourceSeconds, clip.timing.startSeconds), clip.timing.frameRate);
  const Rational half = multiply(multiply(shot.sourceSpacing, clip.timing.frameRate), Rational{1, 2});
  int64_t nearest = floorOf(add(x, Rational{1, 2}));
  if (compare(Rational{nearest, 1}, add(x, half)) >= 0) --nearest;
  return std::max(clip.inFrame, nearest);
}

TEST(ClipReader, EveryOutputFrameShowsTheSourceFrameItsTimeCallsFor) {
  Timeline t;
  Track& track = t.tracks.emplace_back();
  track.clips = {sourceClip("h264_aac.mp4", 5, 30),          // 25 fps MP4 with B-frames
                 sourceClip("h264_aac.mkv", 10, 40),         // 29.97 fps MKV, shown at 25
                 sourceClip("late_start_mpeg2.ts", 3, 28),   // MPEG-2 TS from 1.44 s, 160 x 120
                 sourceClip("size_854x480.mp4", 0, 5)};      // another size
  track.clips[2].transition = {TransitionType::Dissolve, Direction::Left, 5};
  track.clips[1].speed = Rational{3, 2};
  t.outputRate = Rational{25, 1};
  TimelineLayout layout;
  std::string error;
  ASSERT_TRUE(layOutTimeline(t, layout, error)) << error;
  ASSERT_EQ(layout.spans[0][1].start, 25);
  ASSERT_EQ(layout.spans[0][2].start, 25 + 17 - 5);  // 30 frames at 1.5x of 29.97: 16.68 s at 25

  // A reader for each clip from 25 frames (a second) before its first frame
  // to its last.
  std::map<size_t, std::unique_ptr<ClipReader>> readers;
  size_t mostOpen = 0;
  for (int64_t f = 0; f < layout.frameCount; ++f) {
    for (size_t c = 0; c < track.clips.size(); ++c) {
      const ClipSpan& span = layout.spans[0][c];
      if (f >= span.start - 25 && f < span.end && !readers.count(c))
        readers[c] = std::make_unique<ClipReader>(track.clips[c].path, track.clips[c].inFrame);
      if (f >= span.end) readers.erase(c);
    }
    mostOpen = std::max(mostOpen, readers.size());
    const TrackShot shot = shotsAt(t, layout, f)[0];
    ASSERT_FALSE(shot.shots.empty()) << "frame " << f;
    for (const ClipShot& s : shot.shots) {
      const Clip& clip = track.clips[s.clip];
      const ClipReader::Frame* frame = readers.at(s.clip)->frameAt(s.sourceSeconds, s.sourceSpacing, s.clipFrame == 0, error);
      ASSERT_NE(frame, nullptr) << error;
      const int64_t number = frameNumberIn(frame->pixels, frame->width, frame->height, frame->width * 4);
      EXPECT_EQ(number, expectedNumber(clip, s))
          << "output frame " << f << ", " << clip.where << " frame " << s.clipFrame;
    }
  }
  EXPECT_LE(mostOpen, 3u);
}

TEST(ClipReader, SaysWhyAClipCannotBeRead) {
  std::string error;
  ClipReader missing(fixturePath("no_such_file.mp4"), 0);
  EXPECT_EQ(missing.frameAt(Rational{1, 1}, Rational{1, 25}, false, error), nullptr);
  EXPECT_NE(error.find("no_such_file.mp4"), std::string::npos) << error;
  ClipReader past(fixturePath("h264_aac.mp4"), 500);
  EXPECT_EQ(past.frameAt(Rational{1, 1}, Rational{1, 25}, false, error), nullptr);
  EXPECT_NE(error.find("no frame at frame 500"), std::string::npos) << error;
  // A size given by the caller that the file does not have (a file changed
  // since it was looked at) is refused rather than read into buffers of
  // the wrong size.
  ClipReader resized(fixturePath("h264_aac.mp4"), 0, 64, 48);
  EXPECT_EQ(resized.frameAt(Rational{1, 1}, Rational{1, 25}, false, error), nullptr);
  EXPECT_NE(error.find("not 64x48"), std::string::npos) << error;
  // At the end of its source the last frame stays shown.
  ClipReader end(fixturePath("h264_aac.mp4"), 45);
  const ClipReader::Frame* last = end.frameAt(Rational{100, 1}, Rational{1, 25}, false, error);
  ASSERT_NE(last, nullptr) << error;
  EXPECT_EQ(frameNumberIn(last->pixels, last->width, last->height, last->width * 4), 49);
}

// A reader restarted at a frame, earlier or later than where it was, at
// its end or after its source ended, gives the frames a new reader opened
// there gives, byte for byte and at the same times.
TEST(ClipReader, ARestartReadsAsANewReaderAtThatFrame) {
  const Clip clip = sourceClip("h264_aac.mp4", 0, 50);  // 25 fps with B-frames
  const Rational spacing{1, 25};
  auto instant = [&](int64_t n) { return add(clip.timing.startSeconds, multiply(Rational{n, 1}, spacing)); };
  std::string error;
  ClipReader reader(clip.path, 5);
  for (int64_t n = 5; n < 20; ++n) ASSERT_NE(reader.frameAt(instant(n), spacing, n == 5, error), nullptr) << error;
  struct Case {
    int64_t first;
    int64_t readTo;  // the last frame read after the restart
  } cases[] = {{2, 12}, {31, 35}, {12, 49}, {40, 49}, {0, 6}, {47, 49}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ASSERT_TRUE(reader.restart(c.first));
    ClipReader fresh(clip.path, c.first);
    for (int64_t n = c.first; n <= c.readTo; ++n) {
      const ClipReader::Frame* ours = reader.frameAt(instant(n), spacing, n == c.first, error);
      ASSERT_NE(ours, nullptr) << error;
      const ClipReader::Frame mine = *ours;
      const ClipReader::Frame* theirs = fresh.frameAt(instant(n), spacing, n == c.first, error);
      ASSERT_NE(theirs, nullptr) << error;
      EXPECT_EQ(mine.seconds, theirs->seconds) << n;
      EXPECT_EQ(mine.ticks, theirs->ticks) << n;
      ASSERT_EQ(mine.width, theirs->width);
      ASSERT_EQ(mine.height, theirs->height);
      EXPECT_EQ(std::memcmp(mine.pixels, theirs->pixels, size_t(mine.width) * mine.height * 4), 0) << n;
    }
  }
  // At the frame it was started at the library's seek would read on: the
  // reader says so, and one that could not open its file cannot go on.
  EXPECT_FALSE(reader.restart(47));
  ClipReader missing(fixturePath("no_such_file.mp4"), 0);
  EXPECT_EQ(missing.frameAt(Rational{1, 1}, spacing, false, error), nullptr);
  EXPECT_FALSE(missing.restart(3));
}

}  // namespace
}  // namespace ostrel::host
