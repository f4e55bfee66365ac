/*
 * Turns the seconds gathered by mark() and markCut() into a text report, leaving the totals
 * unchanged. Waits at cuts stay out of the stage total, so the percentages share out stage time
 * alone.
 */
#include "graph/export_stages.h"

#include <algorithm>
#include <numeric>

namespace ostrel::host {

void ExportStages::print(std::FILE* out, int64_t frames) const {
  static constexpr const char* kNames[kStageCount] = {
      "decode (wait for the reader)", "upload (frames into their slots)", "compose (BeginFrame..EndFrame)",
      "submit (hand-over to the encoder)"};
  double total = 0;
  for (double s : seconds_) total += s;
  // Seconds for the whole run become milliseconds per frame: 3 s over 600 frames gives 3 * 1000 /
  // 600 = 5 ms. With no frames the factor is 0, which avoids a division by zero.
  const double perFrame = frames > 0 ? 1000.0 / double(frames) : 0;
  std::fprintf(out, "stages of %lld frames, ms per frame:\n", static_cast<long long>(frames));
  for (int i = 0; i < kStageCount; ++i)
    std::fprintf(out, "  %-44s %7.2f ms  %5.1f %%\n", kNames[i], seconds_[i] * perFrame,
                 total > 0 ? 100.0 * seconds_[i] / total : 0.0);
  // Recorded waits are printed even without reportCuts().
  if (!reportCuts_ && cutWaits_.empty()) return;
  const size_t cuts = cutWaits_.size();
  const double most = cuts ? *std::max_element(cutWaits_.begin(), cutWaits_.end()) : 0;
  const double mean = cuts ? std::accumulate(cutWaits_.begin(), cutWaits_.end(), 0.0) / double(cuts) : 0;
  std::fprintf(out, "  reader wait at cuts: %zu cuts, max %.2f ms, mean %.2f ms\n", cuts, most * 1000, mean * 1000);
}

}  // namespace ostrel::host
