/*
 * Builds a Timeline from a scene's "tracks" list, going down from readTimeline through readTrack
 * to readClip or readAudioPiece. Each level wraps its JSON in a SceneObject that lists the keys
 * allowed there, so a key that belongs to another kind of clip is refused as unknown. The key path
 * grows on the way down and is stored in `where` beside the values read. The first refusal throws
 * a SceneError, and no Timeline is returned. oneClipTimeline fills the same structure from plain
 * arguments, without these checks.
 */
#include "scene/timeline_scene.h"

#include <cmath>
#include <string>

#include "scene/scene.h"

namespace ostrel::host {
namespace {

// Limits of the timeline's values: far beyond any edit, small enough that
// frame counts times rates and sample counts stay exact in 64 bits.
constexpr int64_t kMaxFrame = 1'000'000'000;   // 46 days at 250 frames per second
constexpr double kMaxSeconds = 1'000'000;      // 11 days
constexpr size_t kMaxTracks = 256;
// Applies to each track's list, clips or audio, and not to the whole timeline.
constexpr size_t kMaxClips = 100'000;
constexpr double kMinSpeed = 0.1, kMaxSpeed = 10;
constexpr double kMinVolume = -100, kMaxVolume = 40;  // dB: from silence to a very quiet source raised

// An absolute name is returned as written; with the base "/s", "a/b.mp4" becomes "/s/a/b.mp4".
std::string resolved(const std::filesystem::path& base, const std::string& name) {
  return std::filesystem::path(name).is_absolute() ? name : (base / name).string();
}

// Seconds read as a number and taken exactly to the microsecond.
Rational readSeconds(const SceneObject& o, const char* key, Rational fallback) {
  // The range is checked before the conversion, so a negative time is refused and never reaches
  // rationalFromDecimal.
  double seconds = 0;
  if (!o.number(key, seconds, 0, kMaxSeconds, "seconds")) return fallback;
  return rationalFromDecimal(seconds);
}

// "type" and "frames" must be there, "direction" may be left out. The type is the choice's index
// plus 1, so "wipe", at index 2, gives 3; the names must stay in the order of TransitionType.
Transition readTransition(const SceneObject& o) {
  Transition t;
  // TransitionType::None is the absence of a transition, not a type of one.
  t.type = static_cast<TransitionType>(1 + readChoice(o.at("type"), o.pathOf("type"), {"dissolve", "fade", "wipe", "slide"}));
  // choice() is false when the key is absent, so a dissolve without a direction passes, and a wipe
  // without one keeps the default of Transition.
  if (o.choice("direction", t.direction, {"left", "right", "up", "down"}) && t.type != TransitionType::Wipe &&
      t.type != TransitionType::Slide)
    throw SceneError(o.pathOf("direction") + ": only a wipe or a slide has a direction");
  if (!o.integer("frames", t.frames, 1, kMaxFrame, "frames")) throw SceneError(o.pathOf("frames") + ": missing");
  return t;
}

// What every clip but a gap may have: its start and the transition into it.
void readPlace(const SceneObject& o, Clip& clip) {
  // Read into a local so that clip.start is assigned only when the scene gives a start; 0 written
  // out is thus not the same as no start.
  int64_t start = 0;
  if (o.integer("start", start, 0, kMaxFrame, "frames")) clip.start = start;
  if (o.has("transition"))
    clip.transition =
        readTransition(SceneObject(o.at("transition"), o.pathOf("transition"), {"type", "frames", "direction"}));
}

// A macro because initializer lists cannot be joined. A key added here is accepted by three kinds
// of clip, so readPlace or readPlacement must read it too, or it would be ignored.
#define PLACEMENT_KEYS "start", "transition", "x", "y", "width", "height", "rotation", "scale", "opacity"

Clip readClip(const Json& j, const std::string& path, const std::filesystem::path& base, const Placement& whole) {
  // Tested before the kinds are counted: contains() is false on anything but an object, so a
  // number would otherwise get the message about source, image, color and gap.
  if (!j.is_object()) throw SceneError(path + ": a clip must be an object");
  Clip clip;
  clip.where = path;
  // Set before any placement key is read, so the keys a clip names replace single values and the
  // rest stay those of `whole`.
  clip.look.place = whole;
  int kinds = 0;
  // Each contains() adds 0 or 1; a clip with both source and image gives 2 and is refused. The
  // last else below relies on this: what is left there must be a color.
  for (const char* key : {"source", "image", "color", "gap"}) kinds += j.contains(key);
  if (kinds != 1) throw SceneError(path + ": a clip has exactly one of source, image, color and gap");
  if (j.contains("gap")) {
    // Only "gap" is allowed, so a start or a transition on a gap is an unknown key.
    const SceneObject o(j, path, {"gap"});
    clip.kind = Clip::Kind::Gap;
    o.integer("gap", clip.frames, 1, kMaxFrame, "frames");
    return clip;
  }
  if (j.contains("source")) {
    const SceneObject o(j, path, {PLACEMENT_KEYS, "crop", "upright", "fit", "source", "in", "out", "speed",
                                  "volume", "mute", "pitch"});
    clip.kind = Clip::Kind::Source;
    clip.path = resolved(base, readName(o.at("source"), o.pathOf("source")));
    o.integer("in", clip.inFrame, 0, kMaxFrame, "frames");
    if (!o.integer("out", clip.outFrame, 1, kMaxFrame, "frames")) throw SceneError(o.pathOf("out") + ": missing");
    // in 10 with out 10 is refused; 10 with 11 is the shortest range allowed.
    if (clip.outFrame <= clip.inFrame) throw SceneError(o.pathOf("out") + ": must be greater than in");
    double speed = 1;
    // Without the key, clip.speed keeps the default of Clip.
    if (o.number("speed", speed, kMinSpeed, kMaxSpeed)) clip.speed = rationalFromDecimal(speed);
    o.number("volume", clip.volumeDb, kMinVolume, kMaxVolume, "dB");
    o.boolean("mute", clip.mute);
    o.boolean("pitch", clip.keepPitch);
    readVideo(o, clip.look);
    readPlace(o, clip);
  } else if (j.contains("image")) {
    const SceneObject o(j, path, {PLACEMENT_KEYS, "crop", "upright", "fit", "image", "frames"});
    clip.kind = Clip::Kind::Image;
    clip.path = resolved(base, readName(o.at("image"), o.pathOf("image")));
    if (!o.integer("frames", clip.frames, 1, kMaxFrame, "frames")) throw SceneError(o.pathOf("frames") + ": missing");
    readVideo(o, clip.look);
    readPlace(o, clip);
  } else {
    // No crop, upright or fit here: a plain colour has no picture, so readPlacement is called and
    // not readVideo.
    const SceneObject o(j, path, {PLACEMENT_KEYS, "color", "frames"});
    clip.kind = Clip::Kind::Color;
    o.color("color", clip.color);
    if (!o.integer("frames", clip.frames, 1, kMaxFrame, "frames")) throw SceneError(o.pathOf("frames") + ": missing");
    readPlacement(o, clip.look.place);
    readPlace(o, clip);
  }
  return clip;
}

#undef PLACEMENT_KEYS

AudioPiece readAudioPiece(const Json& j, const std::string& path, const std::filesystem::path& base) {
  const SceneObject o(j, path, {"source", "start", "in", "out", "volume", "fadeIn", "fadeOut", "loop"});
  AudioPiece a;
  a.where = path;
  a.path = resolved(base, readName(o.at("source"), o.pathOf("source")));
  o.integer("start", a.startFrame, 0, kMaxFrame, "frames");
  a.inSeconds = readSeconds(o, "in", Rational{0, 1});
  // has() is asked first so that outSeconds stays empty when "out" is absent; the fallback of
  // readSeconds would set it to 0.
  if (o.has("out")) {
    a.outSeconds = readSeconds(o, "out", Rational{0, 1});
    // Compared as rationals, so no rounding can make two equal times differ.
    if (compare(*a.outSeconds, a.inSeconds) <= 0) throw SceneError(o.pathOf("out") + ": must be greater than in");
  }
  o.number("volume", a.volumeDb, kMinVolume, kMaxVolume, "dB");
  a.fadeInSeconds = readSeconds(o, "fadeIn", Rational{0, 1});
  a.fadeOutSeconds = readSeconds(o, "fadeOut", Rational{0, 1});
  o.boolean("loop", a.loop);
  return a;
}

Track readTrack(const Json& j, const std::string& path, const std::filesystem::path& base,
                const Placement& whole) {
  const SceneObject o(j, path, {"clips", "audio"});
  // Equal answers mean both keys or neither, and both cases are refused.
  if (o.has("clips") == o.has("audio")) throw SceneError(path + ": a track has either clips or audio");
  Track track;
  track.where = path;
  if (o.has("clips")) {
    // The size of the vector before each push is the index of the element being read, so the third
    // clip of the first track is "tracks[0].clips[2]".
    const std::string list = o.pathOf("clips");
    for (const Json& c : readList(o.at("clips"), list, 1, kMaxClips))
      track.clips.push_back(readClip(c, indexPath(list, track.clips.size()), base, whole));
  } else {
    track.soundOnly = true;
    const std::string list = o.pathOf("audio");
    for (const Json& a : readList(o.at("audio"), list, 1, kMaxClips))
      track.audio.push_back(readAudioPiece(a, indexPath(list, track.audio.size()), base));
  }
  return track;
}

}  // namespace

// The path "tracks" is written out and not taken from `top`, which fits a `top` at the root of the
// scene. An empty list is refused.
Timeline readTimeline(const SceneObject& top, const std::filesystem::path& base, const Placement& whole) {
  Timeline timeline;
  for (const Json& t : readList(top.at("tracks"), "tracks", 1, kMaxTracks))
    timeline.tracks.push_back(readTrack(t, indexPath("tracks", timeline.tracks.size()), base, whole));
  return timeline;
}

// The frames are stored unchecked, so a negative outFrame passes through. `where` is "source", the
// key a user would look for in such a scene. What is not set here keeps the defaults of Clip and
// Track.
Timeline oneClipTimeline(const std::string& source, int64_t inFrame, int64_t outFrame) {
  Timeline timeline;
  Track& track = timeline.tracks.emplace_back();
  track.where = "tracks[0]";
  Clip& clip = track.clips.emplace_back();
  clip.where = "source";
  clip.path = source;
  clip.inFrame = inFrame;
  clip.outFrame = outFrame;
  return timeline;
}

}  // namespace ostrel::host
