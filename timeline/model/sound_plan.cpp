/*
 * Turns a laid-out timeline into sound pieces on the mix's sample grid, then answers sample by
 * sample how loud a piece is and which source sample it plays. planSound runs once the layout
 * exists, because clip positions come from layout.spans and the cut for sound-only tracks from
 * layout.frameCount. pieceGain, sourceSampleAt and piecesIn work from the finished pieces alone
 * and keep no state between calls.
 */
#include "model/sound_plan.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/timeline_frame.h"

namespace ostrel::host {
namespace {

int64_t seconds48k(Rational seconds) { return roundedProduct({seconds, Rational{kMixRate, 1}}); }

// The half sample keeps p strictly between 0 and 1: a linear fade over 4 samples gives 0.125,
// 0.375, 0.625 and 0.875. Needs length > 0, which pieceGain ensures by calling it with 0 <= index
// < length.
double fadeGain(FadeCurve curve, int64_t index, int64_t length) {
  const double p = (static_cast<double>(index) + 0.5) / static_cast<double>(length);
  return curve == FadeCurve::Linear ? p : std::sin(p * std::numbers::pi / 2);
}

void addClipSounds(const Track& track, const std::vector<ClipSpan>& spans, Rational rate,
                   std::vector<SoundPiece>& out) {
  for (size_t c = 0; c < track.clips.size(); ++c) {
    const Clip& clip = track.clips[c];
    if (clip.kind != Clip::Kind::Source || clip.mute || !clip.timing.hasSound) continue;
    SoundPiece piece;
    piece.where = clip.where;
    piece.path = clip.path;
    piece.start = sampleOfFrame(spans[c].start, rate);
    piece.end = sampleOfFrame(spans[c].end, rate);
    piece.sourceStart = seconds48k(sourceSecondsAt(clip, rate, Rational{0, 1}));
    piece.speed = clip.speed;
    piece.keepPitch = clip.keepPitch;
    piece.gain = gainOfDecibels(clip.volumeDb);
    if (clip.transition.frames > 0) {
      // Both fade lengths are differences of rounded frame positions, not rounded durations, so
      // the entering clip's fade in and the leaving clip's fade out cover exactly the same
      // samples.
      piece.fadeIn = sampleOfFrame(spans[c].start + clip.transition.frames, rate) - piece.start;
      piece.fadeInCurve = FadeCurve::EqualPower;
    }
    if (c + 1 < track.clips.size() && track.clips[c + 1].transition.frames > 0) {
      piece.fadeOut = piece.end - sampleOfFrame(spans[c + 1].start, rate);
      piece.fadeOutCurve = FadeCurve::EqualPower;
    }
    out.push_back(piece);
  }
}

void addAudioPieces(const Track& track, int64_t timelineEnd, Rational rate, std::vector<SoundPiece>& out) {
  for (const AudioPiece& a : track.audio) {
    SoundPiece piece;
    piece.where = a.where;
    piece.path = a.path;
    piece.start = sampleOfFrame(a.startFrame, rate);
    piece.sourceStart = seconds48k(a.inSeconds);
    const int64_t sourceEnd = a.outSeconds ? seconds48k(*a.outSeconds) : a.soundEndSample;
    const int64_t length = sourceEnd - piece.sourceStart;
    // Also drops a piece with no out whose soundEndSample is still 0, as its length is not known.
    if (length <= 0 || piece.start >= timelineEnd) continue;
    piece.end = std::min(timelineEnd, a.loop ? timelineEnd : piece.start + length);
    if (a.loop) piece.loopLength = length;
    piece.gain = gainOfDecibels(a.volumeDb);
    const int64_t span = piece.end - piece.start;
    // A fade cannot outlast the piece. The fade out is counted back from piece.end, so a piece cut
    // at the timeline's end still fades out towards the cut.
    piece.fadeIn = std::min(span, seconds48k(a.fadeInSeconds));
    piece.fadeOut = std::min(span, seconds48k(a.fadeOutSeconds));
    out.push_back(piece);
  }
}

}  // namespace

double gainOfDecibels(double db) { return std::pow(10.0, db / 20.0); }

std::vector<SoundPiece> planSound(const Timeline& timeline, const TimelineLayout& layout) {
  std::vector<SoundPiece> pieces;
  const int64_t end = sampleOfFrame(layout.frameCount, layout.outputRate);
  for (size_t t = 0; t < timeline.tracks.size(); ++t) {
    const Track& track = timeline.tracks[t];
    if (track.soundOnly) addAudioPieces(track, end, layout.outputRate, pieces);
    else addClipSounds(track, layout.spans[t], layout.outputRate, pieces);
  }
  return pieces;
}

double pieceGain(const SoundPiece& piece, int64_t sample) {
  if (sample < piece.start || sample >= piece.end) return 0;
  double gain = piece.gain;
  const int64_t fromStart = sample - piece.start, toEnd = piece.end - 1 - sample;
  if (fromStart < piece.fadeIn) gain *= fadeGain(piece.fadeInCurve, fromStart, piece.fadeIn);
  if (toEnd < piece.fadeOut) gain *= fadeGain(piece.fadeOutCurve, toEnd, piece.fadeOut);
  return gain;
}

int64_t sourceSampleAt(const SoundPiece& piece, int64_t sample) {
  const int64_t played = floorOf(multiply(Rational{sample - piece.start, 1}, piece.speed));
  if (piece.loopLength > 0) {
    // In C++ % keeps the dividend's sign, so a sample before the start needs the second step:
    // played -1 with loopLength 100 gives 99, not -1.
    const int64_t within = ((played % piece.loopLength) + piece.loopLength) % piece.loopLength;
    return piece.sourceStart + within;
  }
  return piece.sourceStart + played;
}

std::vector<PiecePart> piecesIn(const std::vector<SoundPiece>& pieces, int64_t first, int64_t count) {
  std::vector<PiecePart> parts;
  const int64_t last = first + count;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const int64_t from = std::max(first, pieces[i].start), to = std::min(last, pieces[i].end);
    if (from < to) parts.push_back({i, from, to - from});
  }
  return parts;
}

}  // namespace ostrel::host
