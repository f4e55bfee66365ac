/*
 * Turns a timeline's clips into spans of output frames and refuses timelines that cannot be laid
 * out. layOutTimeline settles the output rate, then walks each track with a cursor at the end of
 * what has been placed, taking each clip's length from its source range or its own frame count. A
 * transition pulls a clip back over the one before it. Spans are half-open, [start, end), and
 * there is one for each clip, gaps included. The first problem found ends the walk with a message
 * that names the clip.
 */
#include "timeline/timeline_layout.h"

#include <algorithm>
#include <stdexcept>

#include "timeline/timeline_frame.h"

namespace ostrel::host {
namespace {

int64_t clipFrames(const Clip& clip, Rational outputRate) {
  return clip.kind == Clip::Kind::Source ? sourceClipFrames(clip, outputRate) : clip.frames;
}

}  // namespace

// Tracks are searched in order, then the clips within each, so reordering tracks with different
// source rates can change the output rate of a timeline that states none. Without a source clip it
// is 25.
Rational firstSourceRate(const Timeline& timeline) {
  for (const Track& track : timeline.tracks)
    for (const Clip& clip : track.clips)
      if (clip.kind == Clip::Kind::Source) return clip.timing.frameRate;
  return Rational{25, 1};
}

// Source frames become seconds, then output frames, in one product rounded once. Frames 0 to 100
// of a 25 fps source at speed 2 last 2 seconds, which is 60 frames at 30 fps. outFrame itself is
// not part of the clip.
int64_t sourceClipFrames(const Clip& clip, Rational outputRate) {
  return roundedProduct({Rational{clip.outFrame - clip.inFrame, 1}, inverse(clip.timing.frameRate),
                         inverse(clip.speed), outputRate});
}

// Computed from the frame number rather than by adding up samples per frame, so rounding never
// accumulates along the timeline.
int64_t sampleOfFrame(int64_t frame, Rational outputRate) {
  return roundedProduct({Rational{frame, 1}, Rational{kMixRate, 1}, inverse(outputRate)});
}

bool layOutTimeline(const Timeline& timeline, TimelineLayout& layout, std::string& error) {
  // Cleared first and filled as the walk goes, so after a false return it may hold part of a
  // layout.
  layout = TimelineLayout{};
  layout.outputRate = timeline.outputRate.value_or(firstSourceRate(timeline));
  bool anyClip = false;
  for (const Track& track : timeline.tracks) {
    // Added before any clip is looked at, so spans[i] belongs to track i even when the track is
    // empty.
    std::vector<ClipSpan>& spans = layout.spans.emplace_back();
    int64_t cursor = 0;
    const Clip* previous = nullptr;  // the last clip that is not a gap
    int64_t previousIncoming = 0;    // frames of the previous clip's own transition
    for (const Clip& clip : track.clips) {
      // A source whose frame count is not known (0 or less) skips this check. An out equal to the
      // count is allowed, as it is exclusive.
      if (clip.kind == Clip::Kind::Source && clip.timing.frameCount > 0 && clip.outFrame > clip.timing.frameCount) {
        error = clip.where + ": out " + std::to_string(clip.outFrame) + " is past the end of " + clip.path +
                " (" + std::to_string(clip.timing.frameCount) + " frames)";
        return false;
      }
      int64_t length = 0;
      try {
        length = clipFrames(clip, layout.outputRate);
        // The clip's latest instant: every frame's lies before it.
        if (clip.kind == Clip::Kind::Source) sourceSecondsAt(clip, layout.outputRate, Rational{length, 1});
      } catch (const std::exception& e) {
        error = clip.where + ": its source times are out of range (" + e.what() + ")";
        return false;
      }
      // A short or fast clip can round to nothing: one frame of a 50 fps source at speed 4 is
      // 0.125 frames at 25 fps, so 0.
      if (length < 1) {
        error = clip.where + ": lasts less than one output frame";
        return false;
      }
      const int64_t overlap = clip.transition.frames;
      if (clip.kind == Clip::Kind::Gap) {
        // A gap moves the cursor but leaves layout.frameCount alone, so one at the end of a track
        // does not lengthen the timeline.
        cursor = clip.start.value_or(cursor) + length;
        spans.push_back({cursor - length, cursor});
        // Keeps the next clip from having a transition, as there is no picture to come from. It
        // also makes spans.back() below the previous clip's span whenever `previous` is set.
        previous = nullptr;
        continue;
      }
      anyClip = true;
      if (overlap > 0) {
        if (!previous) {
          error = clip.where + ".transition: there is no clip before it on its track to come from";
          return false;
        }
        const int64_t previousLength = spans.back().end - spans.back().start;
        if (overlap > length || overlap > previousLength) {
          error = clip.where + ".transition: " + std::to_string(overlap) + " frames is longer than " +
                  (overlap > length ? "this clip (" + std::to_string(length) + " frames)"
                                    : previous->where + " (" + std::to_string(previousLength) + " frames)");
          return false;
        }
        // The transitions at both ends of a clip may meet but not cross. With 30 frames in and 25
        // out, a clip of 50 frames would need 55, and three clips would overlap.
        if (overlap + previousIncoming > previousLength) {
          error = clip.where + ".transition: runs into the transition into " + previous->where +
                  " (together " + std::to_string(overlap + previousIncoming) + " of its " +
                  std::to_string(previousLength) + " frames)";
          return false;
        }
      }
      // With the cursor at 100 and a transition of 10 frames the clip belongs at 90. A clip
      // without a stated start goes exactly there.
      const int64_t expected = cursor - overlap;
      const int64_t start = clip.start.value_or(expected);
      if (start < expected && previous) {
        error = clip.where + ": starts at frame " + std::to_string(start) + ", inside " + previous->where +
                " (which ends at frame " + std::to_string(cursor) + ")" +
                (overlap > 0 ? "" : "; clips of a track overlap only through a transition");
        return false;
      }
      if (start < expected) {  // after a gap, or the first clip
        error = clip.where + ": starts at frame " + std::to_string(start) + ", before the end of what comes before it (frame " +
                std::to_string(cursor) + ")";
        return false;
      }
      // Here start can only be too late. Without a transition that is allowed and leaves empty
      // frames, but a transition needs its full overlap.
      if (overlap > 0 && start != expected) {
        error = clip.where + ".transition: the clip must start " + std::to_string(overlap) + " frames before " +
                previous->where + " ends (frame " + std::to_string(expected) + "), not at " + std::to_string(start);
        return false;
      }
      spans.push_back({start, start + length});
      cursor = start + length;
      // The longest track sets the length of the whole timeline.
      layout.frameCount = std::max(layout.frameCount, cursor);
      previous = &clip;
      previousIncoming = overlap;
    }
  }
  if (!anyClip) {
    error = "tracks: the timeline has no clip to show";
    return false;
  }
  try {
    // The result is dropped. The call is made for the exception it throws when the last frame's
    // sample position is out of range.
    sampleOfFrame(layout.frameCount, layout.outputRate);  // the mix's end
  } catch (const std::exception& e) {
    error = "tracks: the timeline of " + std::to_string(layout.frameCount) + " frames is too long for its sound (" +
            e.what() + ")";
    return false;
  }
  return true;
}

}  // namespace ostrel::host
