// The timeline's pure functions, without media: where clips lie in output
// frames, what each track shows on a frame (exact source instants,
// transitions), and which sound plays where at which gain.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/timeline_of.h"
#include "timeline/sound_plan.h"
#include "timeline/timeline_frame.h"
#include "timeline/timeline_layout.h"

namespace ostrel::host {
namespace {

using ostrel::test::timelineOf;

Clip sourceClip(int64_t in, int64_t out, Rational rate = {25, 1}) {
  Clip c;
  c.kind = Clip::Kind::Source;
  c.path = "clip.mp4";
  c.inFrame = in;
  c.outFrame = out;
  c.timing.frameRate = rate;
  c.timing.frameCount = 100000;
  c.timing.hasSound = true;
  return c;
}

Clip stillClip(Clip::Kind kind, int64_t frames) {
  Clip c;
  c.kind = kind;
  c.frames = frames;
  return c;
}

Clip withTransition(Clip c, TransitionType type, int64_t frames, Direction d = Direction::Left) {
  c.transition = {type, d, frames};
  return c;
}

TimelineLayout layOut(const Timeline& t) {
  TimelineLayout layout;
  std::string error;
  EXPECT_TRUE(layOutTimeline(t, layout, error)) << error;
  return layout;
}

std::string refusal(const Timeline& t) {
  TimelineLayout layout;
  std::string error;
  EXPECT_FALSE(layOutTimeline(t, layout, error));
  return error;
}

TEST(TimelineLayout, ClipsFollowEachOtherAndGapsAndStartsPlaceThem) {
  Clip late = stillClip(Clip::Kind::Color, 10);
  late.start = 100;
  const Timeline t = timelineOf({{sourceClip(0, 50), stillClip(Clip::Kind::Gap, 5), stillClip(Clip::Kind::Image, 20),
                                  late},
                                 {withTransition(sourceClip(10, 40), TransitionType::None, 0)}});
  const TimelineLayout layout = layOut(t);
  ASSERT_EQ(layout.spans[0].size(), 4u);
  EXPECT_EQ(layout.spans[0][0].start, 0);
  EXPECT_EQ(layout.spans[0][0].end, 50);
  EXPECT_EQ(layout.spans[0][2].start, 55);
  EXPECT_EQ(layout.spans[0][2].end, 75);
  EXPECT_EQ(layout.spans[0][3].start, 100);
  EXPECT_EQ(layout.frameCount, 110);
  EXPECT_EQ(layout.spans[1][0].end, 30);
}

TEST(TimelineLayout, SourceClipsLastTheirSourceTimeOverTheirSpeed) {
  struct Case {
    Rational sourceRate, speed, outputRate;
    int64_t frames, expected;
  } cases[] = {
      {{25, 1}, {1, 1}, {25, 1}, 100, 100},
      {{30000, 1001}, {1, 1}, {30000, 1001}, 100, 100},
      {{30000, 1001}, {1, 1}, {25, 1}, 100, 83},   // 83.42
      {{60, 1}, {1, 1}, {30, 1}, 101, 51},          // 50.5 goes up
      {{25, 1}, {2, 1}, {25, 1}, 101, 51},          // 50.5
      {{25, 1}, {1, 2}, {25, 1}, 100, 200},
      {{25, 1}, {3, 4}, {30, 1}, 90, 144},          // 3.6 s at 0.75 = 4.8 s
      {{24000, 1001}, {1, 10}, {60, 1}, 24, 601},  // 1.001 s at 0.1 = 10.01 s: 600.6
  };
  for (const Case& c : cases) {
    Clip clip = sourceClip(0, c.frames, c.sourceRate);
    clip.speed = c.speed;
    EXPECT_EQ(sourceClipFrames(clip, c.outputRate), c.expected)
        << c.sourceRate.num << "/" << c.sourceRate.den << " at " << c.speed.toDouble();
  }
  // Without an output rate the first source clip's rate is the timeline's.
  const Timeline t = timelineOf({{stillClip(Clip::Kind::Color, 5), sourceClip(0, 10, {30000, 1001})}}, std::nullopt);
  EXPECT_EQ(compare(layOut(t).outputRate, Rational{30000, 1001}), 0);
}

TEST(TimelineLayout, TransitionsOverlapTheirClips) {
  const Timeline t = timelineOf({{sourceClip(0, 50), withTransition(sourceClip(0, 40), TransitionType::Dissolve, 10),
                                  withTransition(stillClip(Clip::Kind::Color, 30), TransitionType::Fade, 30)}});
  const TimelineLayout layout = layOut(t);
  EXPECT_EQ(layout.spans[0][1].start, 40);
  EXPECT_EQ(layout.spans[0][1].end, 80);
  EXPECT_EQ(layout.spans[0][2].start, 50);  // 30 frames over the 40-frame clip, 10 of them into it
  EXPECT_EQ(layout.frameCount, 80);
}

TEST(TimelineLayout, RefusesWhatCannotBeLaidOutNamingTheClips) {
  Clip early = sourceClip(0, 20);
  early.start = 30;
  Clip wrongStart = withTransition(sourceClip(0, 20), TransitionType::Dissolve, 5);
  wrongStart.start = 50;
  struct Case {
    const char* what;
    Timeline timeline;
    std::vector<std::string> mentions;
  } cases[] = {
      {"overlap", timelineOf({{}, {sourceClip(0, 50), early}}),
       {"tracks[1].clips[1]", "inside tracks[1].clips[0]", "frame 30", "only through a transition"}},
      {"transition longer than this clip",
       timelineOf({{sourceClip(0, 50), withTransition(sourceClip(0, 8), TransitionType::Dissolve, 10)}}),
       {"tracks[0].clips[1].transition", "10 frames", "this clip (8 frames)"}},
      {"transition longer than the previous clip",
       timelineOf({{sourceClip(0, 8), withTransition(sourceClip(0, 50), TransitionType::Wipe, 10)}}),
       {"tracks[0].clips[1].transition", "tracks[0].clips[0] (8 frames)"}},
      {"transition on the first clip", timelineOf({{withTransition(sourceClip(0, 50), TransitionType::Fade, 10)}}),
       {"tracks[0].clips[0].transition", "no clip before it"}},
      {"transition after a gap",
       timelineOf({{sourceClip(0, 50), stillClip(Clip::Kind::Gap, 4),
                    withTransition(sourceClip(0, 50), TransitionType::Fade, 10)}}),
       {"tracks[0].clips[2].transition", "no clip before it"}},
      {"transitions into each other",
       timelineOf({{sourceClip(0, 50), withTransition(sourceClip(0, 20), TransitionType::Dissolve, 12),
                    withTransition(sourceClip(0, 50), TransitionType::Dissolve, 12)}}),
       {"tracks[0].clips[2].transition", "runs into the transition into tracks[0].clips[1]", "24 of its 20"}},
      {"transition with a start elsewhere", timelineOf({{sourceClip(0, 50), wrongStart}}),
       {"tracks[0].clips[1].transition", "start 5 frames before tracks[0].clips[0] ends (frame 45)"}},
      {"past the source's end", [] {
         Clip c = sourceClip(0, 120);
         c.timing.frameCount = 100;
         c.path = "short.mp4";
         return timelineOf({{c}});
       }(),
       {"tracks[0].clips[0]", "out 120 is past the end of short.mp4 (100 frames)"}},
      {"nothing to show", timelineOf({{stillClip(Clip::Kind::Gap, 10)}}), {"no clip"}},
  };
  for (const Case& c : cases) {
    const std::string error = refusal(c.timeline);
    for (const std::string& m : c.mentions) EXPECT_NE(error.find(m), std::string::npos) << c.what << ": " << error;
  }
}

TEST(TimelineFrame, ACutShowsTheNextClipFromItsFirstFrameOnAtExactSourceInstants) {
  const Rational ntsc{30000, 1001};
  Clip second = sourceClip(300, 330, {60, 1});  // a 60 fps source shown at 29.97
  second.timing.startSeconds = Rational{7, 5};
  const Timeline t = timelineOf({{sourceClip(10, 40, ntsc), second}}, ntsc);
  const TimelineLayout layout = layOut(t);
  ASSERT_EQ(layout.spans[0][1].start, 30);
  // The last frame of the first clip: source frame 39 of 29.97, lasting one
  // frame of it.
  std::vector<TrackShot> shots = shotsAt(t, layout, 29);
  ASSERT_EQ(shots[0].shots.size(), 1u);
  EXPECT_EQ(shots[0].shots[0].clip, 0u);
  EXPECT_EQ(compare(shots[0].shots[0].sourceSeconds, makeRational(39 * 1001, 30000)), 0);
  EXPECT_EQ(compare(shots[0].shots[0].sourceSpacing, makeRational(1001, 30000)), 0);
  // The cut: nothing of the first clip on the next frame.
  shots = shotsAt(t, layout, 30);
  ASSERT_EQ(shots[0].shots.size(), 1u);
  EXPECT_EQ(shots[0].shots[0].clip, 1u);
  EXPECT_EQ(shots[0].shots[0].clipFrame, 0);
  EXPECT_EQ(compare(shots[0].shots[0].sourceSeconds, makeRational(7 * 60 + 5 * 300, 5 * 60)), 0);
  // Output frame 3 of the second clip is 3 x 1001/30000 s into it: source
  // frame 306.006 at 60 fps, so frame 306 (still before 306.006 + 1.001).
  const ClipShot later = shotsAt(t, layout, 33)[0].shots[0];
  EXPECT_EQ(compare(later.sourceSeconds, add(Rational{7, 5}, add(Rational{5, 1}, makeRational(3 * 1001, 30000)))), 0);
  EXPECT_EQ(toTicks(subtract(later.sourceSeconds, Rational{7, 5}), Rational{1, 60}), 306);
  // Past the end the track shows nothing.
  EXPECT_TRUE(shotsAt(t, layout, layout.frameCount)[0].shots.empty());
}

TEST(TimelineFrame, SpeedScalesTheSourceTimeOfEachFrame) {
  Clip slow = sourceClip(100, 130);
  slow.speed = Rational{1, 2};
  Clip fast = sourceClip(0, 100);
  fast.speed = Rational{5, 2};
  const Timeline t = timelineOf({{slow, fast}});
  const TimelineLayout layout = layOut(t);
  EXPECT_EQ(layout.spans[0][0].end, 60);
  EXPECT_EQ(layout.spans[0][1].end, 100);
  // At half speed each source frame is shown twice: frames 7 and 8 of the
  // clip are at source frames 103.5 and 104.
  EXPECT_EQ(compare(shotsAt(t, layout, 7)[0].shots[0].sourceSeconds, makeRational(1035, 250)), 0);
  EXPECT_EQ(compare(shotsAt(t, layout, 8)[0].shots[0].sourceSeconds, makeRational(104, 25)), 0);
  // At 2.5x frame 3 of the clip is source frame 7.5 and lasts 2.5 source
  // frames.
  const ClipShot fastShot = shotsAt(t, layout, 63)[0].shots[0];
  EXPECT_EQ(compare(fastShot.sourceSeconds, makeRational(75, 250)), 0);
  EXPECT_EQ(compare(fastShot.sourceSpacing, makeRational(1, 10)), 0);
}

TEST(TimelineFrame, TransitionsMixTheTwoClipsByTheirProgress) {
  struct Case {
    TransitionType type;
    Direction direction;
    int64_t frame;  // of 9 transition frames, starting at output frame 41
    // from: opacity, shiftX, shiftY; to: opacity, left, top, right, bottom, shiftX, shiftY
    float fromOpacity, fromShiftX, fromShiftY;
    float toOpacity, toLeft, toTop, toRight, toBottom, toShiftX, toShiftY;
  } cases[] = {
      {TransitionType::Dissolve, Direction::Left, 45, 1, 0, 0, 0.5f, 0, 0, 1, 1, 0, 0},
      {TransitionType::Dissolve, Direction::Left, 41, 1, 0, 0, 1 / 18.0f, 0, 0, 1, 1, 0, 0},
      {TransitionType::Fade, Direction::Left, 45, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
      {TransitionType::Fade, Direction::Left, 41, 1 - 2 / 18.0f, 0, 0, 0, 0, 0, 1, 1, 0, 0},
      {TransitionType::Fade, Direction::Left, 49, 0, 0, 0, 1 - 2 / 18.0f, 0, 0, 1, 1, 0, 0},
      {TransitionType::Wipe, Direction::Left, 45, 1, 0, 0, 1, 0.5f, 0, 1, 1, 0, 0},
      {TransitionType::Wipe, Direction::Right, 41, 1, 0, 0, 1, 0, 0, 1 / 18.0f, 1, 0, 0},
      {TransitionType::Wipe, Direction::Up, 49, 1, 0, 0, 1, 0, 1 / 18.0f, 1, 1, 0, 0},
      {TransitionType::Wipe, Direction::Down, 45, 1, 0, 0, 1, 0, 0, 1, 0.5f, 0, 0},
      {TransitionType::Slide, Direction::Left, 45, 1, -0.5f, 0, 1, 0, 0, 1, 1, 0.5f, 0},
      {TransitionType::Slide, Direction::Down, 41, 1, 0, 1 / 18.0f, 1, 0, 0, 1, 1, 0, 1 / 18.0f - 1},
  };
  for (const Case& c : cases) {
    const Timeline t = timelineOf({{sourceClip(0, 50), withTransition(sourceClip(0, 50), c.type, 9, c.direction)}});
    const TimelineLayout layout = layOut(t);
    ASSERT_EQ(layout.spans[0][1].start, 41);
    const TrackShot track = shotsAt(t, layout, c.frame)[0];
    ASSERT_EQ(track.shots.size(), 2u) << "frame " << c.frame;
    const ClipShot& from = track.shots[0];
    const ClipShot& to = track.shots[1];
    const std::string what = "type " + std::to_string(int(c.type)) + " frame " + std::to_string(c.frame);
    EXPECT_EQ(from.clip, 0u);
    EXPECT_EQ(to.clip, 1u);
    EXPECT_EQ(to.clipFrame, c.frame - 41);
    EXPECT_EQ(from.clipFrame, c.frame);
    EXPECT_NEAR(from.opacity, c.fromOpacity, 1e-6) << what;
    EXPECT_NEAR(from.shiftX, c.fromShiftX, 1e-6) << what;
    EXPECT_NEAR(from.shiftY, c.fromShiftY, 1e-6) << what;
    EXPECT_NEAR(to.opacity, c.toOpacity, 1e-6) << what;
    EXPECT_NEAR(to.left, c.toLeft, 1e-6) << what;
    EXPECT_NEAR(to.top, c.toTop, 1e-6) << what;
    EXPECT_NEAR(to.right, c.toRight, 1e-6) << what;
    EXPECT_NEAR(to.bottom, c.toBottom, 1e-6) << what;
    EXPECT_NEAR(to.shiftX, c.toShiftX, 1e-6) << what;
    EXPECT_NEAR(to.shiftY, c.toShiftY, 1e-6) << what;
  }
  // Before and after the transition one clip shows at full strength.
  const Timeline t = timelineOf({{sourceClip(0, 50), withTransition(sourceClip(0, 50), TransitionType::Dissolve, 9)}});
  const TimelineLayout layout = layOut(t);
  EXPECT_EQ(shotsAt(t, layout, 40)[0].shots.size(), 1u);
  ASSERT_EQ(shotsAt(t, layout, 50)[0].shots.size(), 1u);
  EXPECT_EQ(shotsAt(t, layout, 50)[0].shots[0].clip, 1u);
  EXPECT_EQ(shotsAt(t, layout, 50)[0].shots[0].opacity, 1);
}

TEST(SoundPlan, ClipSoundsSitOnTheirFramesAndCrossFadeOverTransitions) {
  const Rational ntsc{30000, 1001};
  Clip muted = sourceClip(0, 25, ntsc);
  muted.mute = true;
  Clip quiet = sourceClip(50, 100, ntsc);
  quiet.volumeDb = -6;
  quiet.timing.startSeconds = Rational{1, 10};
  const Timeline t = timelineOf({{muted, sourceClip(0, 25, ntsc), withTransition(quiet, TransitionType::Dissolve, 5)},
                                 {stillClip(Clip::Kind::Color, 10)}},
                                ntsc);
  const TimelineLayout layout = layOut(t);
  const std::vector<SoundPiece> pieces = planSound(t, layout);
  ASSERT_EQ(pieces.size(), 2u);  // the muted clip and the colour have none
  const SoundPiece& a = pieces[0];
  const SoundPiece& b = pieces[1];
  // 25 frames of 1001/30000 s: frame 25 starts at sample 40040.
  EXPECT_EQ(a.start, 40040);
  EXPECT_EQ(a.end, 80080);
  EXPECT_EQ(b.start, 32032 + 40040);  // frame 45
  EXPECT_EQ(b.fadeIn, 80080 - 72072);
  EXPECT_EQ(a.fadeOut, 80080 - 72072);
  // Its source starts at 0.1 s + frame 50 of 29.97 fps: sample 4800 + 80080.
  EXPECT_EQ(b.sourceStart, 84880);
  EXPECT_NEAR(b.gain, 0.501187, 1e-6);
  // Equal power over the overlap: the two gains' squares add up to the
  // gain of the clips themselves.
  for (int64_t s = b.start; s < a.end; s += 97) {
    const double ga = pieceGain(a, s), gb = pieceGain(b, s) / b.gain;
    EXPECT_NEAR(ga * ga + gb * gb, 1.0, 1e-9) << s;
  }
  EXPECT_EQ(pieceGain(a, a.start - 1), 0);
  EXPECT_EQ(pieceGain(a, b.start - 1), 1);
  EXPECT_EQ(pieceGain(b, a.end), b.gain);
  EXPECT_EQ(pieceGain(b, b.end), 0);
  const std::vector<PiecePart> parts = piecesIn(pieces, 70000, 5000);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].first, 70000);
  EXPECT_EQ(parts[0].count, 5000);
  EXPECT_EQ(parts[1].first, b.start);
  EXPECT_EQ(parts[1].count, 75000 - b.start);
  EXPECT_TRUE(piecesIn(pieces, 0, 40040).empty());
}

TEST(SoundPlan, AudioPiecesLoopFadeAndEndWithTheTimeline) {
  Timeline t = timelineOf({{stillClip(Clip::Kind::Color, 250)}});  // 10 s at 25 fps
  Track& music = t.tracks.emplace_back();
  music.soundOnly = true;
  AudioPiece loop;
  loop.where = "tracks[1].audio[0]";
  loop.startFrame = 25;
  loop.inSeconds = Rational{1, 2};
  loop.outSeconds = Rational{5, 2};
  loop.loop = true;
  loop.fadeOutSeconds = Rational{2, 1};
  loop.fadeInSeconds = Rational{1, 100};
  loop.volumeDb = -12;
  AudioPiece narration;
  narration.startFrame = 200;  // 8 s; its 5 s of sound are cut at 10 s
  narration.soundEndSample = 5 * kMixRate;
  AudioPiece late;
  late.startFrame = 300;  // after the timeline's end: left out
  late.soundEndSample = kMixRate;
  music.audio = {loop, narration, late};
  const TimelineLayout layout = layOut(t);
  const std::vector<SoundPiece> pieces = planSound(t, layout);
  ASSERT_EQ(pieces.size(), 2u);
  const SoundPiece& m = pieces[0];
  EXPECT_EQ(m.start, kMixRate);
  EXPECT_EQ(m.end, 10 * kMixRate);
  EXPECT_EQ(m.loopLength, 2 * kMixRate);
  EXPECT_EQ(m.fadeOut, 2 * kMixRate);
  EXPECT_EQ(m.fadeIn, 480);
  // Looping: 2 s after its start it is back at its in point, 0.5 s.
  EXPECT_EQ(sourceSampleAt(m, m.start), kMixRate / 2);
  EXPECT_EQ(sourceSampleAt(m, m.start + 2 * kMixRate - 1), kMixRate / 2 + 2 * kMixRate - 1);
  EXPECT_EQ(sourceSampleAt(m, m.start + 2 * kMixRate), kMixRate / 2);
  // Linear fades: half-way through the fade out the gain is half the volume.
  const double volume = gainOfDecibels(-12);
  EXPECT_NEAR(pieceGain(m, m.end - kMixRate), volume * (kMixRate - 0.5) / (2.0 * kMixRate), 1e-12);
  EXPECT_NEAR(pieceGain(m, m.end - 1), volume * 0.25 / kMixRate, 1e-12);
  EXPECT_NEAR(pieceGain(m, m.start), volume * 0.5 / 480, 1e-12);
  EXPECT_DOUBLE_EQ(pieceGain(m, m.start + 480), volume);
  EXPECT_EQ(pieces[1].start, 8 * kMixRate);
  EXPECT_EQ(pieces[1].end, 10 * kMixRate);
}

TEST(SoundPlan, SpeedPlaysTheSourceFasterFromTheClipsInPoint) {
  Clip fast = sourceClip(25, 125);
  fast.speed = Rational{2, 1};
  Clip slow = sourceClip(0, 10);
  slow.speed = Rational{1, 4};
  const Timeline t = timelineOf({{fast, slow}});
  const std::vector<SoundPiece> pieces = planSound(t, layOut(t));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].end, 2 * kMixRate);
  EXPECT_EQ(sourceSampleAt(pieces[0], 1000), kMixRate + 2000);
  EXPECT_EQ(pieces[1].start, 2 * kMixRate);
  EXPECT_EQ(pieces[1].end, 2 * kMixRate + 4 * 10 * 1920);
  EXPECT_EQ(sourceSampleAt(pieces[1], pieces[1].start + 7), 1);
}

}  // namespace
}  // namespace ostrel::host
