/*
 * Places each track's clips on output frames and refuses a timeline that breaks the rules of
 * tracks and transitions. layOutTimeline walks a track with a cursor and pushes one span per clip,
 * gaps included, so layout.spans[t][c] stays parallel to tracks[t].clips[c]; shotsAt and planSound
 * rely on that indexing. Clip timing must be filled beforehand, since source lengths and the
 * default output rate come from it. Sound-only tracks are checked last, when frameCount is final.
 * On failure it returns false with a message in error, and the layout may be partly filled.
 */
#include "model/timeline_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "model/timeline_frame.h"

namespace ostrel::host {
namespace {

int64_t clipFrames(const Clip& clip, Rational outputRate) {
  return clip.kind == Clip::Kind::Source ? sourceClipFrames(clip, outputRate) : clip.frames;
}

int64_t seconds48k(Rational seconds) { return roundedProduct({seconds, Rational{kMixRate, 1}}); }

// Seconds of the mix's samples, as messages show them.
std::string secondsText(int64_t samples) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(samples) / kMixRate);
  return text;
}

// Where a sound piece plays on the timeline, in output samples.
struct PieceSpan {
  const AudioPiece* piece;
  int64_t start, end;
};

// The checks of the sound-only tracks' pieces (see layOutTimeline).
bool checkAudioPieces(const Track& track, const TimelineLayout& layout, std::string& error) {
  const int64_t timelineEnd = sampleOfFrame(layout.frameCount, layout.outputRate);
  std::vector<PieceSpan> spans;
  for (const AudioPiece& a : track.audio) {
    const int64_t in = seconds48k(a.inSeconds);
    const bool endKnown = a.soundEndSample > 0;
    const std::string ofFile = " is past the end of the sound of " + a.path + " (" + secondsText(a.soundEndSample) + ")";
    if (endKnown && in >= a.soundEndSample) {
      error = a.where + ".in: " + secondsText(in) + ofFile;
      return false;
    }
    if (endKnown && a.outSeconds && seconds48k(*a.outSeconds) > a.soundEndSample + kSoundEndSlackSamples) {
      error = a.where + ".out: " + secondsText(seconds48k(*a.outSeconds)) + ofFile;
      return false;
    }
    // An out within the slack passes the check above but is cut back here to the file's known end,
    // so the length used below stays within the sound. If the end is not known, INT64_MAX leaves
    // the given out unchanged.
    const int64_t sourceEnd =
        a.outSeconds ? std::min(seconds48k(*a.outSeconds), endKnown ? a.soundEndSample : INT64_MAX) : a.soundEndSample;
    if (!a.outSeconds && !endKnown) continue;  // its length is not known
    const int64_t start = sampleOfFrame(a.startFrame, layout.outputRate);
    const int64_t end = a.loop ? std::max(timelineEnd, start) : start + (sourceEnd - in);
    if (end <= start) continue;  // a loop after the timeline's end: not heard
    const int64_t fadeIn = seconds48k(a.fadeInSeconds), fadeOut = seconds48k(a.fadeOutSeconds);
    // A piece that does not loop is measured before the cut at the timeline's end: fades of 2 s
    // and 1.5 s on a 3 s piece take 96000 + 72000 samples against 144000 and are refused.
    // planSound limits the fades of a cut piece itself.
    if (fadeIn + fadeOut > end - start) {
      error = a.where + ": fadeIn (" + secondsText(fadeIn) + ") and fadeOut (" + secondsText(fadeOut) +
              ") together are longer than the piece plays (" + secondsText(end - start) + ")";
      return false;
    }
    // Past the timeline's end nothing is heard.
    if (start < timelineEnd) spans.push_back({&a, start, std::min(end, timelineEnd)});
  }
  // After sorting by start, comparing neighbours is enough, because the loop stops at the first
  // overlap and the ends before it are in order too. The stable sort keeps equal starts in written
  // order, so the message blames the piece written later.
  std::stable_sort(spans.begin(), spans.end(), [](const PieceSpan& x, const PieceSpan& y) { return x.start < y.start; });
  for (size_t i = 1; i < spans.size(); ++i) {
    const PieceSpan &before = spans[i - 1], &piece = spans[i];
    if (piece.start < before.end) {
      error = piece.piece->where + ": starts at " + secondsText(piece.start) + ", while " + before.piece->where +
              " plays (until " + secondsText(before.end) + (before.piece->loop ? ", looped to the timeline's end" : "") +
              "); pieces of a sound track play one after another, so put one on a sound track of its own";
      return false;
    }
  }
  return true;
}

}  // namespace

Rational firstSourceRate(const Timeline& timeline) {
  for (const Track& track : timeline.tracks)
    for (const Clip& clip : track.clips)
      if (clip.kind == Clip::Kind::Source) return clip.timing.frameRate;
  return Rational{25, 1};
}

// Sweeps through the spans' edges with a running count; the layout must be the one made from this
// timeline. Both clips of a transition count: [0, 100) and [90, 140) give 2 from frame 90, while
// [0, 100) and [100, 140) stay at 1.
bool checkSourcesShowingAtOnce(const Timeline& timeline, const TimelineLayout& layout, int most, std::string& error) {
  // Starts and ends of the source clips' spans, ends first where they meet
  // (a clip ending on frame f no longer shows on it).
  struct Edge {
    int64_t frame;
    int step;
  };
  std::vector<Edge> edges;
  for (size_t t = 0; t < timeline.tracks.size(); ++t)
    for (size_t c = 0; c < timeline.tracks[t].clips.size(); ++c)
      if (timeline.tracks[t].clips[c].kind == Clip::Kind::Source) {
        edges.push_back({layout.spans[t][c].start, 1});
        edges.push_back({layout.spans[t][c].end, -1});
      }
  std::sort(edges.begin(), edges.end(),
            [](const Edge& a, const Edge& b) { return a.frame != b.frame ? a.frame < b.frame : a.step < b.step; });
  int showing = 0;
  for (const Edge& e : edges) {
    showing += e.step;
    if (showing <= most) continue;
    std::string names;
    for (size_t t = 0; t < timeline.tracks.size(); ++t)
      for (size_t c = 0; c < timeline.tracks[t].clips.size(); ++c) {
        const ClipSpan& span = layout.spans[t][c];
        if (timeline.tracks[t].clips[c].kind == Clip::Kind::Source && span.start <= e.frame && e.frame < span.end)
          names += (names.empty() ? "" : ", ") + timeline.tracks[t].clips[c].where;
      }
    error = "tracks: " + std::to_string(showing) + " source clips show at once on frame " + std::to_string(e.frame) +
            " (" + names + "); at most " + std::to_string(most) + " can";
    return false;
  }
  return true;
}

// Rounded once, over the whole product: 100 source frames at 25 per second, speed 2 and an output
// rate of 30 last 100 / 25 / 2 * 30 = 60 frames. A very short or fast clip can round to 0, which
// layOutTimeline refuses.
int64_t sourceClipFrames(const Clip& clip, Rational outputRate) {
  return roundedProduct({Rational{clip.outFrame - clip.inFrame, 1}, inverse(clip.timing.frameRate),
                         inverse(clip.speed), outputRate});
}

// Converts from frame 0 each time, so rounding does not add up: at 30000/1001 frames per second,
// frames 1, 2 and 3 start at samples 1602, 3203 and 4805.
int64_t sampleOfFrame(int64_t frame, Rational outputRate) {
  return roundedProduct({Rational{frame, 1}, Rational{kMixRate, 1}, inverse(outputRate)});
}

bool layOutTimeline(const Timeline& timeline, TimelineLayout& layout, std::string& error) {
  layout = TimelineLayout{};
  layout.outputRate = timeline.outputRate.value_or(firstSourceRate(timeline));
  bool anyClip = false;
  for (const Track& track : timeline.tracks) {
    std::vector<ClipSpan>& spans = layout.spans.emplace_back();
    int64_t cursor = 0;
    const Clip* previous = nullptr;  // the last clip that is not a gap
    int64_t previousIncoming = 0;    // frames of the previous clip's own transition
    for (const Clip& clip : track.clips) {
      if (clip.kind == Clip::Kind::Source && clip.timing.frameCount > 0 && clip.outFrame > clip.timing.frameCount) {
        error = clip.where + ": out " + std::to_string(clip.outFrame) + " is past the end of " + clip.path +
                " (" + std::to_string(clip.timing.frameCount) + " frames)";
        return false;
      }
      int64_t length = 0;
      try {
        // Times out of range throw; the catch turns that into a message naming the clip. The
        // result of sourceSecondsAt is dropped, as the call is made for its exception.
        length = clipFrames(clip, layout.outputRate);
        // The clip's latest instant: every frame's lies before it.
        if (clip.kind == Clip::Kind::Source) sourceSecondsAt(clip, layout.outputRate, Rational{length, 1});
      } catch (const std::exception& e) {
        error = clip.where + ": its source times are out of range (" + e.what() + ")";
        return false;
      }
      // Also catches an out at or before in, whose length comes out zero or negative.
      if (length < 1) {
        error = clip.where + ": lasts less than one output frame";
        return false;
      }
      const int64_t overlap = clip.transition.frames;
      if (clip.kind == Clip::Kind::Gap) {
        // A gap moves the cursor but not frameCount, so one at the end of a track does not
        // lengthen the timeline. Clearing previous makes a transition straight after a gap an
        // error.
        cursor = clip.start.value_or(cursor) + length;
        spans.push_back({cursor - length, cursor});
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
        // Two transitions must not share frames of the clip between them, since shotsAt shows at
        // most two clips of a track: a 20-frame clip entered over 12 frames can be left over 8,
        // but not over 10.
        if (overlap + previousIncoming > previousLength) {
          error = clip.where + ".transition: runs into the transition into " + previous->where +
                  " (together " + std::to_string(overlap + previousIncoming) + " of its " +
                  std::to_string(previousLength) + " frames)";
          return false;
        }
      }
      const int64_t expected = cursor - overlap;
      // With the cursor at 100 and an overlap of 10, a 50-frame clip starts at 90 by default and
      // spans [90, 140). Without a transition a later start is accepted and leaves empty frames
      // before the clip.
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
      if (overlap > 0 && start != expected) {
        error = clip.where + ".transition: the clip must start " + std::to_string(overlap) + " frames before " +
                previous->where + " ends (frame " + std::to_string(expected) + "), not at " + std::to_string(start);
        return false;
      }
      spans.push_back({start, start + length});
      cursor = start + length;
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
    sampleOfFrame(layout.frameCount, layout.outputRate);  // the mix's end
  } catch (const std::exception& e) {
    error = "tracks: the timeline of " + std::to_string(layout.frameCount) + " frames is too long for its sound (" +
            e.what() + ")";
    return false;
  }
  // Waits for the whole layout because looped pieces run to the timeline's end and others are cut
  // there, and any picture track may set that end.
  for (const Track& track : timeline.tracks)
    if (track.soundOnly && !checkAudioPieces(track, layout, error)) return false;
  return true;
}

}  // namespace ostrel::host
