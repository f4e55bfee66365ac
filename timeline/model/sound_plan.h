// The sound of a timeline as pieces placed in output samples at kMixRate:
// the sound of each source clip (not muted, with sound) over the clip's
// frames, cross-fading with its neighbours over their transitions, and each
// piece of the sound-only tracks. Pure; the mixer plays what it says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/timeline.h"
#include "model/timeline_layout.h"

namespace ostrel::host {

// How a fade's gain rises over its samples (and falls, mirrored).
// Linear: the amplitude in proportion (a fade in or out of one piece).
// EqualPower: sin of a quarter turn, so that a fade in and the mirrored fade
// out beside it keep the power of uncorrelated sounds constant (the
// cross-fade of two clips' sounds over a transition).
enum class FadeCurve { Linear, EqualPower };

struct SoundPiece {
  std::string where;  // the clip or audio piece it comes from
  std::string path;
  int64_t start = 0, end = 0;  // output samples [start, end)
  int64_t sourceStart = 0;     // the source sample (its own time line, kMixRate) played at `start`
  Rational speed{1, 1};        // source samples per output sample
  bool keepPitch = true;       // false: resampled, the pitch following the speed
  int64_t loopLength = 0;      // > 0: the source repeats [sourceStart, sourceStart + loopLength)
  double gain = 1;             // linear, from the volume in dB
  int64_t fadeIn = 0, fadeOut = 0;  // samples at the start and at the end
  FadeCurve fadeInCurve = FadeCurve::Linear, fadeOutCurve = FadeCurve::Linear;
};

// The pieces of `timeline` as laid out, in track order. Sound past the
// timeline's last frame is cut there (a looped piece runs to it).
std::vector<SoundPiece> planSound(const Timeline& timeline, const TimelineLayout& layout);

// The gain of `piece` on output sample `sample` (0 outside it): its volume
// times its fades. Each fade's gain is taken at the middle of the sample.
double pieceGain(const SoundPiece& piece, int64_t sample);

// The source sample `piece` plays on output sample `sample`.
int64_t sourceSampleAt(const SoundPiece& piece, int64_t sample);

// The part of a piece that falls into a range of output samples.
struct PiecePart {
  size_t piece = 0;
  int64_t first = 0;   // output sample
  int64_t count = 0;
};

// The pieces heard in output samples [first, first + count), in the order
// of `pieces`.
std::vector<PiecePart> piecesIn(const std::vector<SoundPiece>& pieces, int64_t first, int64_t count);

// 10^(dB / 20).
double gainOfDecibels(double db);

}  // namespace ostrel::host
