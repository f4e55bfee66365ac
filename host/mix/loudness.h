// Loudness normalisation of a whole mix to an integrated loudness (EBU R128,
// measured by libebur128): the mix is measured once without limiter, and
// the difference to the target becomes the mixer's gain. The limiter then
// catches the peaks a raised mix may have, so a mix with loud peaks can come
// out slightly below its target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mix/sound_feed.h"
#include "timeline/sound_plan.h"

namespace ostrel::host {

// Integrated loudness in LUFS of the mix of `pieces` over output samples
// [0, samples); -infinity for silence. False with `error` when a feed fails.
bool measureLoudness(const std::vector<SoundPiece>& pieces, const FeedOpener& open, int64_t samples,
                     double& lufs, std::string& error);

// The gain in dB that takes a mix measured at `measured` LUFS to `target`
// LUFS: none for silence (nothing to raise), and at most +30 dB so that a
// nearly silent mix is not turned into loud noise.
double normalisationGainDb(double measured, double target);

}  // namespace ostrel::host
