// The timeline of a scene: tracks of clips one after another (the first
// track at the bottom), transitions between neighbouring clips, speed, and
// sound-only tracks of music and narration. Plain data, read from the scene
// file by readTimeline (timeline_scene.h), laid out in output frames by
// layOutTimeline (timeline_layout.h) and evaluated per output frame and per
// range of output samples by the pure functions of timeline_frame.h and
// sound_plan.h; readers, the compositor and the mixer only carry them out.
//
// Time: timeline positions are whole output frames; source positions are
// exact fractions of seconds (rational.h); sound is placed in whole samples
// at kMixRate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/scene_model.h"
#include "model/rational.h"

namespace ostrel::host {

// Samples per second of every sound piece and of the mix.
constexpr int64_t kMixRate = 48000;

enum class TransitionType { None, Dissolve, Fade, Wipe, Slide };
// Which way a wipe's edge or a slide's pictures move across the canvas.
enum class Direction { Left, Right, Up, Down };

struct Transition {
  TransitionType type = TransitionType::None;
  Direction direction = Direction::Left;
  int64_t frames = 0;  // the overlap with the previous clip, output frames
};

// What a source clip needs to know of its file to be laid out; filled by
// the caller after opening the file (or by a test).
struct SourceTiming {
  Rational frameRate{25, 1};  // the rate the clip's frame numbers count at
  Rational startSeconds{0, 1};  // frame 0's time on the readers' time line
  int64_t frameCount = 0;  // frames of the source; 0: not known
  bool hasSound = false;
};

struct Clip {
  enum class Kind { Source, Image, Color, Gap } kind = Kind::Source;
  std::string where;  // "tracks[1].clips[3]": how messages name the clip
  std::string path;   // Source and Image: the file, resolved against the scene's folder
  Color color{0, 0, 0, 1};  // Color
  int64_t inFrame = 0, outFrame = 0;  // Source: source frames [in, out)
  int64_t frames = 0;  // Image, Color, Gap: length in output frames
  std::optional<int64_t> start;  // the output frame it starts on, if given
  Transition transition;  // from the previous clip of its track into this one
  Rational speed{1, 1};  // Source: source time per output time, 1/10 to 10
  double volumeDb = 0;   // Source: gain of its sound
  bool mute = false;     // Source: leave its sound out
  bool keepPitch = true;  // Source: false: its sound resampled by the speed, the pitch following it
  // Where and how the picture sits on the canvas; clips contain by default.
  VideoLayer look = [] {
    VideoLayer v;
    v.fit = VideoLayer::Fit::Contain;
    return v;
  }();
  SourceTiming timing;  // Source: filled before layout
};

// A piece of sound on a sound-only track: music, narration, effects.
struct AudioPiece {
  std::string where;  // "tracks[2].audio[0]"
  std::string path;
  int64_t startFrame = 0;  // output frame at which it starts
  Rational inSeconds{0, 1};  // source time it starts from
  std::optional<Rational> outSeconds;  // source time it ends at; none: the file's end
  double volumeDb = 0;
  Rational fadeInSeconds{0, 1}, fadeOutSeconds{0, 1};
  bool loop = false;  // repeat [in, out) to the timeline's end
  int64_t soundEndSample = 0;  // the file's end of sound, 48 kHz; filled before layout
};

struct Track {
  std::string where;  // "tracks[1]"
  std::vector<Clip> clips;        // a picture track
  std::vector<AudioPiece> audio;  // a sound-only track
  bool soundOnly = false;
};

struct Timeline {
  std::vector<Track> tracks;
  // The output rate; none: the first source clip's rate.
  std::optional<Rational> outputRate;
};

}  // namespace ostrel::host
