#include "row_bands.h"

#include <algorithm>

#include "common/band_workers.h"
#include "common/usable_cores.h"

namespace ostrel::render {
namespace {

// Below this many bytes per call, waking workers costs more than it saves.
constexpr size_t kMinBytesToSplit = 256 * 1024;
// Copies and blends of a frame are bound by memory bandwidth, which a few
// cores already fill; more threads only take cores from the decoder and the
// encoder running beside the engine.
constexpr unsigned kMaxBands = 6;

// Process-wide workers, started on first use and joined when the library
// unloads.
common::BandWorkers& bandWorkers() {
  static common::BandWorkers workers(std::clamp(common::usableCores(), 1u, kMaxBands) - 1);
  return workers;
}

}  // namespace

void forEachRowBand(int rows, size_t bytesPerRow, const std::function<void(int, int)>& work, size_t bytesPerBand) {
  if (rows <= 0) return;
  const size_t bytes = size_t(rows) * bytesPerRow;
  const size_t perBand = std::max(bytesPerBand, kMinBytesToSplit);
  if (bytes < perBand || rows < 2) {
    work(0, rows);
    return;
  }
  common::BandWorkers& workers = bandWorkers();
  const int bands = int(std::min<size_t>({size_t(workers.bandCount()), size_t(rows), bytes / perBand}));
  if (bands <= 1) {
    work(0, rows);
    return;
  }
  workers.run(rows, bands, work);
}

}  // namespace ostrel::render
