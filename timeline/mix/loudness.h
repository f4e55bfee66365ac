// Loudness normalisation of a whole mix to an integrated loudness (EBU R128,
// measured by libebur128): the mix is measured once without limiter, and
// the difference to the target becomes the mixer's gain. The true-peak
// limiter then holds the peaks a raised mix may have below its ceiling,
// which takes loudness off where the peaks are: the limited mix is measured
// again and the gain raised by what it lacks, a few times, until it is
// within a tenth of a LU of the target (or cannot come nearer). The written
// file is measured after encoding, from its decoded sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mix/mixer.h"
#include "mix/sound_feed.h"
#include "model/sound_plan.h"

namespace ostrel::host {

// Integrated loudness in LUFS of the mix of `pieces` over output samples
// [0, samples), mixed with `options` (by default the raw sum, without
// limiter); -infinity for silence. False with `error` when a feed fails.
bool measureLoudness(const std::vector<SoundPiece>& pieces, const FeedOpener& open, int64_t samples,
                     double& lufs, std::string& error, const MixOptions& options = MixOptions{0, false, {}});

// The gain in dB that takes a mix measured at `measured` LUFS to `target`
// LUFS: none for silence (nothing to raise), and at most +30 dB so that a
// nearly silent mix is not turned into loud noise.
double normalisationGainDb(double measured, double target);

// Sets options.gainDb so that the mix of `pieces` with `options` (its
// limiter included) measures `target` LUFS as nearly as it can; `reached`
// is what it then measures. False with `error` when a feed fails. The raw
// sum is mixed once; while it fits in `keptBytes` it is kept, and the passes
// through the limiter run over it (the same samples the mixer's limiter
// gives, without mixing and time-stretching the pieces again); a longer
// mix is mixed again for each pass.
constexpr int64_t kKeptMixBytes = int64_t{256} << 20;  // 23 minutes of stereo floats
bool normaliseLoudness(const std::vector<SoundPiece>& pieces, const FeedOpener& open, int64_t samples,
                       double target, MixOptions& options, double& reached, std::string& error,
                       int64_t keptBytes = kKeptMixBytes);

// What a written file's sound measures: integrated loudness (LUFS) and the
// true peak of its channels (dBTP, BS.1770's 4x oversampling), from its
// decoded samples.
struct SoundLevels {
  double lufs = 0;
  double truePeakDb = 0;
};
bool measureFileSound(const std::string& path, SoundLevels& levels, std::string& error);

}  // namespace ostrel::host
