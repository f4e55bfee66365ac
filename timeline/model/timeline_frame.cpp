#include "model/timeline_frame.h"

#include <stdexcept>

namespace ostrel::host {
namespace {

ClipShot shotOf(const Clip& clip, size_t index, int64_t clipFrame, Rational outputRate) {
  ClipShot shot;
  shot.clip = index;
  shot.clipFrame = clipFrame;
  if (clip.kind == Clip::Kind::Source) {
    shot.sourceSeconds = sourceSecondsAt(clip, outputRate, Rational{clipFrame, 1});
    shot.sourceSpacing = divide(clip.speed, outputRate);
  }
  return shot;
}

// Applies the transition of `type` at `p` to the clip it leaves and the one
// it enters. Dissolve: the entering clip over the leaving one at opacity p.
// Fade: the leaving clip fades out over the first half, the entering one in
// over the second, through the background. Wipe: the entering clip shows
// on the part of the canvas its edge has crossed, moving in `direction`.
// Slide: the entering clip pushes the leaving one out in `direction`.
void applyTransition(const Transition& t, float p, ClipShot& from, ClipShot& to) {
  switch (t.type) {
    case TransitionType::None:
    case TransitionType::Dissolve:
      to.opacity = p;
      break;
    case TransitionType::Fade:
      from.opacity = p < 0.5f ? 1 - 2 * p : 0;
      to.opacity = p < 0.5f ? 0 : 2 * p - 1;
      break;
    case TransitionType::Wipe:
      switch (t.direction) {
        case Direction::Left: to.left = 1 - p; break;
        case Direction::Right: to.right = p; break;
        case Direction::Up: to.top = 1 - p; break;
        case Direction::Down: to.bottom = p; break;
      }
      break;
    case TransitionType::Slide: {
      const float sign = t.direction == Direction::Left || t.direction == Direction::Up ? -1.0f : 1.0f;
      float& fromShift = t.direction == Direction::Left || t.direction == Direction::Right ? from.shiftX : from.shiftY;
      float& toShift = t.direction == Direction::Left || t.direction == Direction::Right ? to.shiftX : to.shiftY;
      fromShift = sign * p;
      toShift = sign * (p - 1);
      break;
    }
  }
}

}  // namespace

Rational sourceSecondsAt(const Clip& clip, Rational outputRate, Rational clipFrame) {
  const Rational ticksPerSecond{kTicksPerSecond, 1};
  const int64_t parts[] = {
      roundedProduct({clip.timing.startSeconds, ticksPerSecond}),
      roundedProduct({Rational{clip.inFrame, 1}, inverse(clip.timing.frameRate), ticksPerSecond}),
      roundedProduct({clipFrame, clip.speed, inverse(outputRate), ticksPerSecond}),
  };
  int64_t ticks = 0;
  for (const int64_t part : parts)
    if (__builtin_add_overflow(ticks, part, &ticks)) throw std::overflow_error("a time is out of range");
  return makeRational(ticks, kTicksPerSecond);
}

std::vector<TrackShot> shotsAt(const Timeline& timeline, const TimelineLayout& layout, int64_t frame) {
  std::vector<TrackShot> result(timeline.tracks.size());
  for (size_t t = 0; t < timeline.tracks.size(); ++t) {
    const std::vector<Clip>& clips = timeline.tracks[t].clips;
    const std::vector<ClipSpan>& spans = layout.spans[t];
    for (size_t c = 0; c < clips.size(); ++c) {
      if (clips[c].kind == Clip::Kind::Gap || frame < spans[c].start || frame >= spans[c].end) continue;
      // The first clip covering the frame; a transition shows the next too.
      TrackShot& track = result[t];
      track.shots.push_back(shotOf(clips[c], c, frame - spans[c].start, layout.outputRate));
      if (c + 1 < clips.size() && clips[c + 1].transition.frames > 0 && frame >= spans[c + 1].start) {
        const Transition& tr = clips[c + 1].transition;
        const int64_t j = frame - spans[c + 1].start;
        track.progress = (static_cast<double>(j) + 0.5) / static_cast<double>(tr.frames);
        track.shots.push_back(shotOf(clips[c + 1], c + 1, j, layout.outputRate));
        applyTransition(tr, static_cast<float>(track.progress), track.shots[0], track.shots[1]);
      }
      break;
    }
  }
  return result;
}

}  // namespace ostrel::host
