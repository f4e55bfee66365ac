// Reading a scene's tracks: every kind of clip and sound piece with its
// keys, and each bad value refused with its key path.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "scene/timeline_scene.h"

namespace ostrel::host {
namespace {

// Takes the JSON text of the value of `tracks`, not a whole scene, so a case can hand over a list,
// an empty object or anything else that parses. Relative paths are resolved against "/scenes", and
// no file has to exist there. A SceneError passes through to the caller: `refusal` turns it into
// text, while in the reading test it fails the test.
Timeline readTracks(const std::string& tracks) {
  // The text is pasted in as it stands: `[]` becomes `{ "tracks": [] }`. Text that is not valid
  // JSON would break the object around it too.
  std::istringstream in(R"({ "tracks": )" + tracks + " }");
  const Json j = parseSceneJson(in);
  // A portrait canvas: what a clip fills unless it says otherwise.
  return readTimeline(SceneObject(j, "", {"tracks"}), "/scenes", Placement{540, 960, 1080, 1920});
}

// Turns the outcome of a read into one string, so that a table row can compare it with a single
// EXPECT_EQ. Only SceneError is caught; an exception of another type leaves the function and fails
// the test instead of passing for a refusal.
std::string refusal(const std::string& tracks) {
  try {
    // The timeline is dropped: what counts here is whether reading it throws.
    readTracks(tracks);
  } catch (const SceneError& e) {
    return e.what();
  }
  // Reached when the tracks were accepted. No row expects this text, so a bad value that slips
  // through shows up as a mismatch.
  return "(read without a word)";
}

// One scene gives some keys and leaves out others, so the expectations cover both values that were
// read and defaults that were filled in. Changing a number in the JSON means changing its
// expectation below.
TEST(TimelineScene, ReadsEveryKindOfClipAndSoundPiece) {
  const Timeline t = readTracks(R"([
    { "clips": [
      { "source": "a.mp4", "in": 10, "out": 70, "speed": 0.75, "volume": -6, "mute": true, "pitch": false,
        "fit": "stretch",
        "x": 100, "opacity": 0.5 },
      { "gap": 12 },
      { "image": "/photos/p.jpg", "frames": 50, "start": 200,
        "transition": { "type": "wipe", "direction": "up", "frames": 8 } },
      { "color": "#FF000080", "frames": 25, "width": 640, "transition": { "type": "dissolve", "frames": 5 } }
    ] },
    { "audio": [
      { "source": "music.mp3", "start": 25, "in": 1.5, "out": 61.25, "volume": -12, "fadeIn": 0.5, "fadeOut": 2,
        "loop": true },
      { "source": "voice.wav" }
    ] }
  ])");
  // Asserted, not expected: the lines below index into the tracks and clips, and must not run if
  // one is absent.
  ASSERT_EQ(t.tracks.size(), 2u);
  const std::vector<Clip>& clips = t.tracks[0].clips;
  ASSERT_EQ(clips.size(), 4u);
  EXPECT_EQ(clips[0].kind, Clip::Kind::Source);
  EXPECT_EQ(clips[0].where, "tracks[0].clips[0]");
  // A relative path gets the scene's folder in front; the absolute "/photos/p.jpg" of clip 2 stays
  // as written.
  EXPECT_EQ(clips[0].path, "/scenes/a.mp4");
  EXPECT_EQ(clips[0].inFrame, 10);
  EXPECT_EQ(clips[0].outFrame, 70);
  // Speed is an exact fraction, 0.75 being 3/4. `compare` gives 0 for equal values, so no
  // tolerance is needed.
  EXPECT_EQ(compare(clips[0].speed, Rational{3, 4}), 0);
  EXPECT_EQ(clips[0].volumeDb, -6);
  EXPECT_TRUE(clips[0].mute);
  EXPECT_FALSE(clips[0].keepPitch);
  EXPECT_EQ(clips[0].look.fit, VideoLayer::Fit::Stretch);
  EXPECT_EQ(clips[0].look.place.x, 100);
  // Only `x` was given. The other parts of the box each keep the canvas's value, here y 960 and
  // height 1920.
  EXPECT_EQ(clips[0].look.place.y, 960);
  EXPECT_EQ(clips[0].look.place.height, 1920);
  // 0.5 has an exact float value, so plain equality holds.
  EXPECT_EQ(clips[0].look.place.opacity, 0.5f);
  // A clip without `start` keeps an empty optional, which stays distinct from a start at frame 0.
  // A sound piece differs: without the key its start is simply 0, as the last check shows.
  EXPECT_FALSE(clips[0].start.has_value());
  EXPECT_EQ(clips[1].kind, Clip::Kind::Gap);
  EXPECT_EQ(clips[1].frames, 12);
  EXPECT_EQ(clips[2].kind, Clip::Kind::Image);
  EXPECT_EQ(clips[2].path, "/photos/p.jpg");
  EXPECT_EQ(clips[2].look.fit, VideoLayer::Fit::Contain);  // clips contain by default
  EXPECT_EQ(clips[2].start, 200);
  EXPECT_EQ(clips[2].transition.type, TransitionType::Wipe);
  EXPECT_EQ(clips[2].transition.direction, Direction::Up);
  EXPECT_EQ(clips[2].transition.frames, 8);
  EXPECT_EQ(clips[3].kind, Clip::Kind::Color);
  EXPECT_FLOAT_EQ(clips[3].color[0], 1);
  // The last hex pair is the alpha: 80 is 128, and 128 / 255 is about 0.502, not 0.5. The
  // tolerance only absorbs float rounding.
  EXPECT_NEAR(clips[3].color[3], 128 / 255.0, 1e-6);
  EXPECT_EQ(clips[3].look.place.width, 640);
  // The position is the box's centre, so a narrower box stays in the middle: 640 wide around 540
  // covers 220 to 860.
  EXPECT_EQ(clips[3].look.place.x, 540);
  EXPECT_EQ(clips[3].transition.type, TransitionType::Dissolve);
  ASSERT_TRUE(t.tracks[1].soundOnly);
  const AudioPiece& music = t.tracks[1].audio[0];
  EXPECT_EQ(music.where, "tracks[1].audio[0]");
  EXPECT_EQ(music.path, "/scenes/music.mp3");
  EXPECT_EQ(music.startFrame, 25);
  // A sound piece's `in` and `out` are seconds and may be fractions, unlike the whole frames of a
  // clip: 1.5 is 3/2, and 61.25 below is 245/4.
  EXPECT_EQ(compare(music.inSeconds, Rational{3, 2}), 0);
  EXPECT_EQ(compare(*music.outSeconds, Rational{245, 4}), 0);
  EXPECT_EQ(music.volumeDb, -12);
  EXPECT_EQ(compare(music.fadeInSeconds, Rational{1, 2}), 0);
  EXPECT_EQ(compare(music.fadeOutSeconds, Rational{2, 1}), 0);
  EXPECT_TRUE(music.loop);
  const AudioPiece& voice = t.tracks[1].audio[1];
  // Without `out` the end stays unset; no length is made up while reading.
  EXPECT_FALSE(voice.outSeconds.has_value());
  EXPECT_FALSE(voice.loop);
  EXPECT_EQ(voice.startFrame, 0);
}

// Messages are compared whole, so rewording one in the reader means editing its row here. Many
// rows leave out `in` and are still refused for another key, which shows that `in` may be absent.
// Equal `in` and `out` (9 and 9) are refused, since the range would hold no frame.
TEST(TimelineScene, RefusesEveryBadValueWithItsKeyPath) {
  const struct {
    std::string tracks;
    // The full text, key path first, with indices counted from 0: a fault in the second clip reads
    // `clips[1]`. A quoted string value keeps its JSON quotes.
    std::string message;
  } cases[] = {
      {R"([])", "tracks: must be a list of 1 to 256, not of 0"},
      {R"({})", "tracks: must be a list of 1 to 256, not {}"},
      {R"([ { } ])", "tracks[0]: a track has either clips or audio"},
      {R"([ { "clips": [ { "gap": 1 } ], "audio": [ { "source": "m.mp3" } ] } ])",
       "tracks[0]: a track has either clips or audio"},
      {R"([ { "clips": [] } ])", "tracks[0].clips: must be a list of 1 to 100000, not of 0"},
      {R"([ { "clip": [] } ])", "tracks[0].clip: unknown key"},
      {R"([ { "clips": [ 5 ] } ])", "tracks[0].clips[0]: a clip must be an object"},
      {R"([ { "clips": [ { "frames": 5 } ] } ])",
       "tracks[0].clips[0]: a clip has exactly one of source, image, color and gap"},
      {R"([ { "clips": [ { "gap": 3, "image": "a.png", "frames": 3 } ] } ])",
       "tracks[0].clips[0]: a clip has exactly one of source, image, color and gap"},
      {R"([ { "clips": [ { "gap": 1 }, { "source": "a.mp4", "in": 0 } ] } ])", "tracks[0].clips[1].out: missing"},
      {R"([ { "clips": [ { "source": "a.mp4", "in": 9, "out": 9 } ] } ])",
       "tracks[0].clips[0].out: must be greater than in"},
      {R"([ { "clips": [ { "source": "a.mp4", "out": 9, "speed": 20 } ] } ])",
       "tracks[0].clips[0].speed: must be 0.1 to 10"},
      {R"([ { "clips": [ { "source": "a.mp4", "out": 9, "volume": "loud" } ] } ])",
       R"(tracks[0].clips[0].volume: must be a number, not "loud")"},
      {R"([ { "clips": [ { "source": "a.mp4", "out": 9, "mute": 1 } ] } ])",
       "tracks[0].clips[0].mute: must be true or false, not 1"},
      {R"([ { "clips": [ { "source": "a.mp4", "out": 9, "pitch": "tape" } ] } ])",
       R"(tracks[0].clips[0].pitch: must be true or false, not "tape")"},
      {R"([ { "clips": [ { "source": "a.mp4", "out": 9, "speed": 2, "pitch": null } ] } ])",
       "tracks[0].clips[0].pitch: must be true or false, not null"},
      {R"([ { "clips": [ { "image": "a.png", "frames": 4, "pitch": false } ] } ])",
       "tracks[0].clips[0].pitch: unknown key"},
      {R"([ { "clips": [ { "color": "#000000", "frames": 4, "pitch": true } ] } ])",
       "tracks[0].clips[0].pitch: unknown key"},
      {R"([ { "clips": [ { "source": "a.mp4", "out": 9, "fit": "fill" } ] } ])",
       R"(tracks[0].clips[0].fit: must be auto, stretch, contain or cover, not "fill")"},
      {R"([ { "clips": [ { "source": "a.mp4", "out": 9, "frames": 9 } ] } ])", "tracks[0].clips[0].frames: unknown key"},
      {R"([ { "clips": [ { "image": "a.png" } ] } ])", "tracks[0].clips[0].frames: missing"},
      {R"([ { "clips": [ { "image": "a.png", "frames": 4, "speed": 2 } ] } ])",
       "tracks[0].clips[0].speed: unknown key"},
      {R"([ { "clips": [ { "color": "red", "frames": 4 } ] } ])",
       "tracks[0].clips[0].color: must be #RRGGBB, #RRGGBBAA or a list of 3 or 4 numbers 0 to 1"},
      {R"([ { "clips": [ { "color": "#000000", "frames": 4, "fit": "contain" } ] } ])",
       "tracks[0].clips[0].fit: unknown key"},
      {R"([ { "clips": [ { "gap": 0 } ] } ])", "tracks[0].clips[0].gap: must be 1 to 1000000000 frames"},
      {R"([ { "clips": [ { "gap": 5, "start": 3 } ] } ])", "tracks[0].clips[0].start: unknown key"},
      {R"([ { "clips": [ { "color": "#000000", "frames": 4, "start": -1 } ] } ])",
       "tracks[0].clips[0].start: must be 0 to 1000000000 frames"},
      {R"([ { "clips": [ { "color": "#000000", "frames": 4, "transition": { "type": "spin", "frames": 2 } } ] } ])",
       R"(tracks[0].clips[0].transition.type: must be dissolve, fade, wipe or slide, not "spin")"},
      {R"([ { "clips": [ { "color": "#000000", "frames": 4, "transition": { "frames": 2 } } ] } ])",
       "tracks[0].clips[0].transition.type: missing"},
      {R"([ { "clips": [ { "color": "#000000", "frames": 4, "transition": { "type": "fade" } } ] } ])",
       "tracks[0].clips[0].transition.frames: missing"},
      {R"([ { "clips": [ { "color": "#000000", "frames": 4, "transition": { "type": "fade", "frames": 0 } } ] } ])",
       "tracks[0].clips[0].transition.frames: must be 1 to 1000000000 frames"},
      {R"([ { "clips": [ { "color": "#000000", "frames": 4,
                           "transition": { "type": "dissolve", "frames": 2, "direction": "left" } } ] } ])",
       "tracks[0].clips[0].transition.direction: only a wipe or a slide has a direction"},
      {R"([ { "clips": [ { "color": "#000000", "frames": 4,
                           "transition": { "type": "slide", "frames": 2, "direction": "sideways" } } ] } ])",
       R"(tracks[0].clips[0].transition.direction: must be left, right, up or down, not "sideways")"},
      {R"([ { "clips": [ { "gap": 1 } ] }, { "audio": [ { "start": 4 } ] } ])", "tracks[1].audio[0].source: missing"},
      {R"([ { "audio": [ { "source": "m.mp3", "in": 3, "out": 2 } ] } ])",
       "tracks[0].audio[0].out: must be greater than in"},
      {R"([ { "audio": [ { "source": "m.mp3", "fadeOut": -1 } ] } ])",
       "tracks[0].audio[0].fadeOut: must be 0 to 1000000 seconds"},
      {R"([ { "audio": [ { "source": "m.mp3", "loop": "yes" } ] } ])",
       R"(tracks[0].audio[0].loop: must be true or false, not "yes")"},
      {R"([ { "audio": [ { "source": "m.mp3", "speed": 2 } ] } ])", "tracks[0].audio[0].speed: unknown key"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every failing row, each with
  // the JSON that caused it.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.tracks), c.message) << c.tracks;
}

}  // namespace
}  // namespace ostrel::host
