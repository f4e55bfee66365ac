/*
 * Measures a mix by running it through a Mixer of its own, block by block, into a libebur128
 * meter, and turns the result into a gain. The caller's mixer is not touched, but every piece is
 * decoded once for this.
 */
#include "mix/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "mix/mixer.h"

namespace ostrel::host {
namespace {

constexpr double kMostRaise = 30;

struct MeterDeleter {
  // ebur128_destroy takes the address of the pointer and nulls it, here the local copy.
  void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};

}  // namespace

bool measureLoudness(const std::vector<SoundPiece>& pieces, const FeedOpener& open, int64_t samples,
                     double& lufs, std::string& error) {
  std::unique_ptr<ebur128_state, MeterDeleter> meter(ebur128_init(2, kMixRate, EBUR128_MODE_I));
  if (!meter) {
    error = "the loudness meter could not be set up";
    return false;
  }
  Mixer mixer(pieces, open, MixOptions{0, false});
  std::vector<float> block(2 * 8192);
  for (int64_t done = 0; done < samples;) {
    const int64_t n = std::min<int64_t>(8192, samples - done);
    if (!mixer.mix(block.data(), n, error)) return false;
    if (ebur128_add_frames_float(meter.get(), block.data(), static_cast<size_t>(n)) != EBUR128_SUCCESS) {
      error = "the loudness meter failed";
      return false;
    }
    done += n;
  }
  if (ebur128_loudness_global(meter.get(), &lufs) != EBUR128_SUCCESS) {
    error = "the loudness could not be measured";
    return false;
  }
  return true;
}

double normalisationGainDb(double measured, double target) {
  // Without this, silence at -infinity would get the full 30 dB.
  if (!std::isfinite(measured)) return 0;
  // From -20 to -14 gives +6; from -60 the 46 is cut to 30. Lowering has no limit.
  return std::min(kMostRaise, target - measured);
}

}  // namespace ostrel::host
