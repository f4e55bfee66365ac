#include "row_bands.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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
class BandWorkers {
 public:
  explicit BandWorkers(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~BandWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  unsigned bandCount() const { return unsigned(threads_.size()) + 1; }

  void run(int rows, int bands, const std::function<void(int, int)>& work) {
    std::lock_guard<std::mutex> serial(runMutex_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &work;
      rows_ = rows;
      bands_ = bands;
      nextBand_ = 0;
      unfinished_ = bands;
      ++generation_;
    }
    wake_.notify_all();
    takeBands();
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return unfinished_ == 0; });
    job_ = nullptr;
  }

 private:
  // Runs bands of the current job until none is left.
  void takeBands() {
    for (;;) {
      int band;
      const std::function<void(int, int)>* job;
      int rows, bands;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!job_ || nextBand_ >= bands_) return;
        band = nextBand_++;
        job = job_;
        rows = rows_;
        bands = bands_;
      }
      const int first = int(int64_t(rows) * band / bands), end = int(int64_t(rows) * (band + 1) / bands);
      (*job)(first, end);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--unfinished_ == 0) finished_.notify_all();
    }
  }

  void serve() {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
      }
      takeBands();
    }
  }

  std::mutex runMutex_;  // one job at a time
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  // Guarded by mutex_.
  const std::function<void(int, int)>* job_ = nullptr;
  int rows_ = 0, bands_ = 0, nextBand_ = 0, unfinished_ = 0;
  uint64_t generation_ = 0;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

BandWorkers& bandWorkers() {
  static BandWorkers workers(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxBands) - 1);
  return workers;
}

}  // namespace

void forEachRowBand(int rows, size_t bytesPerRow, const std::function<void(int, int)>& work) {
  if (rows <= 0) return;
  const size_t bytes = size_t(rows) * bytesPerRow;
  if (bytes < kMinBytesToSplit || rows < 2) {
    work(0, rows);
    return;
  }
  BandWorkers& workers = bandWorkers();
  const int bands = int(std::min<size_t>({size_t(workers.bandCount()), size_t(rows), bytes / kMinBytesToSplit}));
  if (bands <= 1) {
    work(0, rows);
    return;
  }
  workers.run(rows, bands, work);
}

}  // namespace ostrel::render
