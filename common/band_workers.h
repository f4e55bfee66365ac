// Worker threads that run one job over a picture's rows split into bands,
// side by side. Each library keeps workers of its own (this header is
// compiled into each); the caller of a job takes bands too and returns only
// when every band is done, so the work looks single-threaded from outside.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ostrel::common {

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
  BandWorkers(const BandWorkers&) = delete;
  BandWorkers& operator=(const BandWorkers&) = delete;

  // The caller and the workers.
  unsigned bandCount() const { return unsigned(threads_.size()) + 1; }

  // Runs work(first, end) for each of `bands` bands of [0, rows), band b
  // being [rows * b / bands, rows * (b + 1) / bands). One job at a time: a
  // second caller waits for the first job to end.
  void run(int rows, int bands, const std::function<void(int, int)>& work) {
    std::lock_guard<std::mutex> serial(runMutex_);
    runLocked(rows, bands, work);
  }

  // As run, but does nothing and returns false while another job runs.
  bool tryRun(int rows, int bands, const std::function<void(int, int)>& work) {
    std::unique_lock<std::mutex> serial(runMutex_, std::try_to_lock);
    if (!serial.owns_lock()) return false;
    runLocked(rows, bands, work);
    return true;
  }

 private:
  void runLocked(int rows, int bands, const std::function<void(int, int)>& work) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      job_ = &work;
      rows_ = rows;
      bands_ = bands;
      nextBand_ = 0;
      unfinished_ = bands;
      ++generation_;
    }
    // Only as many workers as there are bands beyond the caller's first: a
    // worker woken for nothing costs a context switch (in a virtual machine
    // an interrupt between processors too), and the caller takes whatever
    // bands no worker has taken, so none is left undone.
    const int helpers = std::min(bands - 1, int(threads_.size()));
    for (int i = 0; i < helpers; ++i) wake_.notify_one();
    takeBands();
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return unfinished_ == 0; });
    job_ = nullptr;
  }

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

}  // namespace ostrel::common
