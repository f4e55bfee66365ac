// The timeline's pure functions, without media: where clips lie in output
// frames, what each track shows on a frame (exact source instants,
// transitions), and which sound plays where at which gain.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "support/timeline_of.h"
#include "model/sound_plan.h"
#include "model/timeline_frame.h"
#include "model/timeline_layout.h"

namespace ostrel::host {
namespace {

using ostrel::test::timelineOf;

// Builds a range of source frames with `out` exclusive. The frame count is set far above the
// ranges used here so that the past-the-end refusal stays out of the way, and a test of that
// refusal lowers it. `hasSound` is true so that the sound tests get a piece from the clip unless
// it is muted.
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

// Serves colour, image and gap clips alike: their length is given directly in output frames, so
// there is no source rate or speed to convert.
Clip stillClip(Clip::Kind kind, int64_t frames) {
  Clip c;
  c.kind = kind;
  c.frames = frames;
  return c;
}

// Takes the clip by value and returns the changed copy, so a clip built earlier is not altered.
// `frames` is how many output frames the clip shares with the one before it.
Clip withTransition(Clip c, TransitionType type, int64_t frames, Direction d = Direction::Left) {
  c.transition = {type, d, frames};
  return c;
}

// Checks with EXPECT because an ASSERT cannot be used in a function that returns a value. After a
// failure the caller still runs, with whatever layout was filled in.
TimelineLayout layOut(const Timeline& t) {
  TimelineLayout layout;
  std::string error;
  EXPECT_TRUE(layOutTimeline(t, layout, error)) << error;
  return layout;
}

// The opposite of layOut: the layout must fail, and only the message is handed back for the caller
// to search.
std::string refusal(const Timeline& t) {
  TimelineLayout layout;
  std::string error;
  EXPECT_FALSE(layOutTimeline(t, layout, error));
  return error;
}

TEST(TimelineLayout, ClipsFollowEachOtherAndGapsAndStartsPlaceThem) {
  Clip late = stillClip(Clip::Kind::Color, 10);
  late.start = 100;
  // A transition of type None with 0 frames counts as no transition, so it is accepted even on the
  // first clip of a track, where a real one is refused.
  const Timeline t = timelineOf({{sourceClip(0, 50), stillClip(Clip::Kind::Gap, 5), stillClip(Clip::Kind::Image, 20),
                                  late},
                                 {withTransition(sourceClip(10, 40), TransitionType::None, 0)}});
  const TimelineLayout layout = layOut(t);
  // The gap keeps a span of its own, so span indexes match clip indexes: the image at index 2
  // starts at 50 + 5 = 55.
  ASSERT_EQ(layout.spans[0].size(), 4u);
  EXPECT_EQ(layout.spans[0][0].start, 0);
  EXPECT_EQ(layout.spans[0][0].end, 50);
  EXPECT_EQ(layout.spans[0][2].start, 55);
  EXPECT_EQ(layout.spans[0][2].end, 75);
  EXPECT_EQ(layout.spans[0][3].start, 100);
  // The longest track sets the length: the late clip runs from 100 to 110, while the second track
  // ends at 30. Frames 75 to 99 of the first track are simply empty.
  EXPECT_EQ(layout.frameCount, 110);
  EXPECT_EQ(layout.spans[1][0].end, 30);
}

// The expected length is frames / source rate / speed x output rate, rounded to the nearest frame
// with halves going up. 90 frames at 25 fps are 3.6 s, at speed 3/4 they last 4.8 s, and at 30 fps
// that is 144 frames.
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
  // The colour clip in front has no rate and is passed over. The rate must stay the exact fraction
  // 30000/1001, hence a comparison of rationals and not of rounded decimals.
  EXPECT_EQ(compare(layOut(t).outputRate, Rational{30000, 1001}), 0);
}

TEST(TimelineLayout, TransitionsOverlapTheirClips) {
  // Sits exactly on the limit: the 40-frame middle clip gives 10 frames to the dissolve into it
  // and 30 to the fade out of it, and the fade covers the whole of the last clip. One more frame
  // in either would be too many.
  const Timeline t = timelineOf({{sourceClip(0, 50), withTransition(sourceClip(0, 40), TransitionType::Dissolve, 10),
                                  withTransition(stillClip(Clip::Kind::Color, 30), TransitionType::Fade, 30)}});
  const TimelineLayout layout = layOut(t);
  EXPECT_EQ(layout.spans[0][1].start, 40);
  EXPECT_EQ(layout.spans[0][1].end, 80);
  EXPECT_EQ(layout.spans[0][2].start, 50);  // 30 frames over the 40-frame clip, 10 of them into it
  EXPECT_EQ(layout.frameCount, 80);
}

// A 10 s colour card with a sound track of `pieces` (each a 3 s file
// unless it says otherwise), named as the scene reader names them.
Timeline withSoundTrack(std::vector<AudioPiece> pieces) {
  Timeline t = timelineOf({{stillClip(Clip::Kind::Color, 250)}});
  Track& track = t.tracks.emplace_back();
  track.where = "tracks[1]";
  track.soundOnly = true;
  for (size_t i = 0; i < pieces.size(); ++i) {
    AudioPiece& a = pieces[i];
    a.where = "tracks[1].audio[" + std::to_string(i) + "]";
    if (a.path.empty()) a.path = "music.wav";
    if (a.soundEndSample == 0) a.soundEndSample = 3 * kMixRate;
  }
  track.audio = std::move(pieces);
  return t;
}

AudioPiece piece(int64_t startFrame, Rational in, std::optional<Rational> out = std::nullopt) {
  AudioPiece a;
  a.startFrame = startFrame;
  a.inSeconds = in;
  a.outSeconds = out;
  return a;
}

AudioPiece faded(AudioPiece a, Rational in, Rational out) {
  a.fadeInSeconds = in;
  a.fadeOutSeconds = out;
  return a;
}

AudioPiece looped(AudioPiece a) {
  a.loop = true;
  return a;
}

TEST(TimelineLayout, RefusesSoundPiecesPastTheirEndWithLongFadesOrOverlapping) {
  const struct {
    const char* what;
    Timeline timeline;
    std::vector<std::string> mentions;
  } cases[] = {
      {"out past the file's end", withSoundTrack({piece(0, {1, 1}, Rational{9, 1})}),
       {"tracks[1].audio[0].out: 9.000 s is past the end of the sound of music.wav (3.000 s)"}},
      {"in past the file's end", withSoundTrack({piece(0, {4, 1})}), {"tracks[1].audio[0].in: 4.000 s is past the end"}},
      {"fades longer than the piece", withSoundTrack({faded(piece(0, {0, 1}, Rational{2, 1}), {3, 2}, {1, 1})}),
       {"tracks[1].audio[0]: fadeIn (1.500 s) and fadeOut (1.000 s)", "longer than the piece plays (2.000 s)"}},
      {"two pieces at once", withSoundTrack({piece(0, {0, 1}), piece(25, {0, 1})}),
       {"tracks[1].audio[1]: starts at 1.000 s, while tracks[1].audio[0] plays (until 3.000 s)"}},
      {"in the order of time, not of the list", withSoundTrack({piece(100, {0, 1}), piece(0, {0, 1}, Rational{5, 2}), piece(50, {0, 1})}),
       {"tracks[1].audio[2]: starts at 2.000 s, while tracks[1].audio[1] plays (until 2.500 s)"}},
      {"after a loop", withSoundTrack({looped(piece(0, {0, 1}, Rational{1, 1})), piece(200, {0, 1})}),
       {"tracks[1].audio[1]", "while tracks[1].audio[0] plays (until 10.000 s, looped to the timeline's end)"}},
  };
  for (const auto& c : cases) {
    const std::string error = refusal(c.timeline);
    for (const std::string& m : c.mentions) EXPECT_NE(error.find(m), std::string::npos) << c.what << ": " << error;
  }
  // Taken: pieces one after another to the sample, an out point within the
  // slack of the file's measured end, fades that meet, and a piece after
  // the timeline's end (not heard).
  for (const Timeline& t :
       {withSoundTrack({piece(0, {0, 1}), piece(75, {0, 1}, Rational{3, 1}), piece(300, {0, 1})}),
        withSoundTrack({piece(0, {0, 1}, Rational{301, 100})}),
        withSoundTrack({faded(piece(0, {0, 1}, Rational{2, 1}), {1, 1}, {1, 1})})}) {
    TimelineLayout layout;
    std::string error;
    EXPECT_TRUE(layOutTimeline(t, layout, error)) << error;
  }
}

TEST(TimelineLayout, RefusesMoreSourceClipsShowingAtOnceThanTheSlots) {
  // `tracks` tracks of a 100-frame clip each, and one of two clips that
  // dissolve over frames [40, 50): two of them show there.
  auto tracksOf = [](int tracks) {
    std::vector<std::vector<Clip>> list(size_t(tracks), std::vector<Clip>{sourceClip(0, 100)});
    list.push_back({sourceClip(0, 50), withTransition(sourceClip(0, 50), TransitionType::Dissolve, 10)});
    return timelineOf(list);
  };
  std::string error;
  for (int most : {29, 30}) {
    const Timeline t = tracksOf(29);
    const TimelineLayout layout = layOut(t);
    // 30 at once outside the dissolve, 31 in it.
    EXPECT_TRUE(checkSourcesShowingAtOnce(t, layout, 31, error)) << error;
    EXPECT_FALSE(checkSourcesShowingAtOnce(t, layout, most, error));
    EXPECT_NE(error.find(std::to_string(most + 1) + " source clips show at once on frame " + (most == 30 ? "40" : "0")),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("tracks[0].clips[0], tracks[1].clips[0]"), std::string::npos) << error;
    EXPECT_NE(error.find("at most " + std::to_string(most) + " can"), std::string::npos) << error;
  }
  // Clips one after another on a track take one slot between them.
  const Timeline cuts = timelineOf({std::vector<Clip>(40, sourceClip(0, 5))});
  EXPECT_TRUE(checkSourcesShowingAtOnce(cuts, layOut(cuts), 1, error)) << error;
}

// Each case must fail with a message holding all its fragments, so the wording, the clip's place
// and the numbers are all part of what is checked.
TEST(TimelineLayout, RefusesWhatCannotBeLaidOutNamingTheClips) {
  Clip early = sourceClip(0, 20);
  early.start = 30;
  // A 5-frame transition out of a clip ending at 50 fixes the start at 45, so an explicit start of
  // 50 contradicts it.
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
  // `what` only labels a failure. The full message is printed with it, so a changed wording can be
  // read off directly.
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

// Hours of a clip at rates and speeds as files and scenes give them: a
// variable-rate file's average rate, six-place output rates and speeds, a
// start in microseconds, rates of 31-bit parts. Every instant is laid out
// and evaluated without leaving the arithmetic's range, within a tick and
// a half of the exact sum (each of its three parts to the nearest tick),
// frames in order, and the clip's length and sound where the exact values
// put them.
TEST(TimelineTime, HoursOfAClipKeepTheirInstantsAtAnyRateAndSpeed) {
  struct Case {
    Rational sourceRate, outputRate, speed, start;
  } cases[] = {
      // A 25-minute variable-rate MP4 at 1.5x into 2997003/100000 fps: the
      // exact fractions left 64 bits after 1,371 frames.
      {{674805, 22516}, {2997003, 100000}, {3, 2}, {33367, 1000000}},
      {{674805, 22516}, {29969999, 1000000}, {666667, 1000000}, {33367, 1000000}},
      {{674805, 22516}, {29969999, 1000000}, {9, 10}, {21, 1000}},
      {{674805, 22516}, {2997003, 100000}, {1333333, 1000000}, {-4, 90000}},
      {{30000, 1001}, {25, 1}, {3, 4}, {7, 5}},
      {{2147483647, 71582789}, {2147483629, 89478485}, {9999999, 1000000}, {123456789, 1000000}},
      {{2147483647, 71582789}, {2147483629, 89478485}, {100001, 1000000}, {0, 1}},
  };
  constexpr int64_t kIn = 17;
  constexpr long double kTick = 1.0L / kTicksPerSecond;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sourceRate.num) + "/" + std::to_string(c.sourceRate.den) + " into " +
                 std::to_string(c.outputRate.num) + "/" + std::to_string(c.outputRate.den) + " at " +
                 std::to_string(c.speed.toDouble()));
    auto ld = [](Rational r) { return static_cast<long double>(r.num) / static_cast<long double>(r.den); };
    // Three hours of the source.
    const int64_t frames = static_cast<int64_t>(3 * 3600 * ld(c.sourceRate));
    Clip clip = sourceClip(kIn, kIn + frames, c.sourceRate);
    clip.speed = c.speed;
    clip.timing.startSeconds = c.start;
    clip.timing.frameCount = 0;  // not known: nothing checks the range
    const Timeline t = timelineOf({{clip}}, c.outputRate);
    TimelineLayout layout;
    std::string error;
    ASSERT_TRUE(layOutTimeline(t, layout, error)) << error;
    const long double length = frames / ld(c.sourceRate) / ld(c.speed) * ld(c.outputRate);
    EXPECT_EQ(layout.frameCount, static_cast<int64_t>(std::floor(length + 0.5L)));
    const long double first = ld(c.start) + kIn / ld(c.sourceRate);
    auto exact = [&](long double k) { return first + k * ld(c.speed) / ld(c.outputRate); };
    ClipShot before;
    for (const int64_t k : {int64_t{0}, int64_t{1}, int64_t{1355}, int64_t{1371}, int64_t{50000},
                            layout.frameCount / 2, layout.frameCount - 2, layout.frameCount - 1}) {
      if (k >= layout.frameCount) continue;
      SCOPED_TRACE(k);
      const std::vector<TrackShot> shots = shotsAt(t, layout, k);
      ASSERT_EQ(shots[0].shots.size(), 1u);
      const ClipShot& shot = shots[0].shots[0];
      EXPECT_NEAR(static_cast<double>(ld(shot.sourceSeconds) - exact(k)), 0.0, static_cast<double>(1.5L * kTick));
      // One output frame lasts speed / rate of source time.
      EXPECT_NEAR(static_cast<double>(ld(shot.sourceSpacing) - (exact(1) - exact(0))), 0.0,
                  static_cast<double>(1e-15L));
      if (k > 0) {
        EXPECT_GT(compare(shot.sourceSeconds, before.sourceSeconds), 0);
      }
      before = shot;
    }
    // The clip's sound starts at its in point, to the sample.
    const std::vector<SoundPiece> pieces = planSound(t, layout);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].sourceStart, static_cast<int64_t>(std::floor(first * kMixRate + 0.5L)));
    EXPECT_EQ(pieces[0].end, static_cast<int64_t>(std::floor(layout.frameCount * kMixRate / ld(c.outputRate) + 0.5L)));
  }
}

// A clip whose instants would leave the range (a rate of one frame in 68
// years, of a file whose length is not known) is refused at layout naming
// it, not left to fail while the timeline renders.
TEST(TimelineTime, AClipWhoseTimesLeaveTheRangeIsRefusedNamingIt) {
  Clip slow = sourceClip(17, 40, {1, 2147483647});
  slow.timing.frameCount = 0;
  const std::string error = refusal(timelineOf({{sourceClip(0, 10), slow}}));
  EXPECT_NE(error.find("tracks[0].clips[1]: its source times are out of range"), std::string::npos) << error;
}

// Progress is taken at the middle of a frame: p = (k + 1/2) / 9 for transition frame k, so frames
// 41, 45 and 49 give 1/18, 1/2 and 17/18. A dissolve leaves the old clip opaque and gives the new
// one opacity p. A fade takes the old clip down by 1 - 2p, then brings the new one up by 2p - 1,
// neither going below 0.
TEST(TimelineFrame, TransitionsMixTheTwoClipsByTheirProgress) {
  struct Case {
    TransitionType type;
    Direction direction;
    int64_t frame;  // of 9 transition frames, starting at output frame 41
    // from: opacity, shiftX, shiftY; to: opacity, left, top, right, bottom, shiftX, shiftY
    float fromOpacity, fromShiftX, fromShiftY;
    // The edges are fractions of the picture that a wipe uncovers, and the shifts are fractions of
    // its size. Wipe left at p = 1/2 shows the new clip from 0.5 to 1. Slide down at p = 1/18
    // moves the old clip by p and the new one by p - 1.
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
    // The 9 shared frames are 41 to 49. The frame numbers in the table rest on this, so a
    // different start ends the test here.
    ASSERT_EQ(layout.spans[0][1].start, 41);
    const TrackShot track = shotsAt(t, layout, c.frame)[0];
    ASSERT_EQ(track.shots.size(), 2u) << "frame " << c.frame;
    // The outgoing clip comes first and the incoming one second. The order matters, since in a
    // dissolve or wipe the old clip keeps full opacity and the new one has to lie over it.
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
  // Frames 40 and 50 are the direct neighbours of the transition, so a range one frame too long at
  // either end would show up here.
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
  // On the first track the muted clip covers frames 0 to 24, the next one 25 to 49, and the quiet
  // one starts at 45 because of the 5-frame dissolve. The muted clip still takes up its time
  // though it gives no piece.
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
  // Both fades last exactly the overlap, 5 frames or 8008 samples, so one clip reaches full
  // strength where the other ends.
  EXPECT_EQ(b.fadeIn, 80080 - 72072);
  EXPECT_EQ(a.fadeOut, 80080 - 72072);
  // Its source starts at 0.1 s + frame 50 of 29.97 fps: sample 4800 + 80080.
  EXPECT_EQ(b.sourceStart, 84880);
  EXPECT_NEAR(b.gain, 0.501187, 1e-6);
  // Equal power over the overlap: the two gains' squares add up to the
  // gain of the clips themselves.
  for (int64_t s = b.start; s < a.end; s += 97) {
    // The second clip's own -6 dB is divided out first, otherwise the squares could not add up to
    // 1. The stride of 97 samples the 8008-sample overlap at some 80 places.
    const double ga = pieceGain(a, s), gb = pieceGain(b, s) / b.gain;
    EXPECT_NEAR(ga * ga + gb * gb, 1.0, 1e-9) << s;
  }
  // A piece covers [start, end): the gain is 0 one sample before its start and 0 at its end. At
  // the last sample before the overlap the first clip is still at exactly 1.
  EXPECT_EQ(pieceGain(a, a.start - 1), 0);
  EXPECT_EQ(pieceGain(a, b.start - 1), 1);
  EXPECT_EQ(pieceGain(b, a.end), b.gain);
  EXPECT_EQ(pieceGain(b, b.end), 0);
  // The arguments are a first sample and a count, so the window is [70000, 75000). The first piece
  // fills it, and the second joins at 72072 with the remaining 2928 samples.
  const std::vector<PiecePart> parts = piecesIn(pieces, 70000, 5000);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].first, 70000);
  EXPECT_EQ(parts[0].count, 5000);
  EXPECT_EQ(parts[1].first, b.start);
  EXPECT_EQ(parts[1].count, 75000 - b.start);
  // This window ends exactly where the first sounding piece starts, and touching is not
  // overlapping.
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
  music.audio = {loop};
  // On a track of its own: the loop plays to the timeline's end.
  Track& voice = t.tracks.emplace_back();
  voice.soundOnly = true;
  voice.audio = {narration, late};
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
  fast.keepPitch = false;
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
  EXPECT_FALSE(pieces[0].keepPitch);
  EXPECT_TRUE(pieces[1].keepPitch);
}

}  // namespace
}  // namespace ostrel::host
