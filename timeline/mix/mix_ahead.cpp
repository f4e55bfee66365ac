/*
 * Decouples a sound source from its listener through a ring that a worker fills and pull()
 * empties. One mutex guards the ring, its two running totals and the flags; drained_ wakes the
 * worker when there is room, mixed_ wakes pull() when frames arrive or the worker ends. The worker
 * sets done_ after its last source call, which hands the source over to pull().
 */
#include "mix/mix_ahead.h"

#include <algorithm>

namespace ostrel::host {

// The ring holds at least one block, since the worker waits for room for a whole one: depth 100
// with block 1024 gives 1024.
MixAhead::MixAhead(Source source, int64_t end, int64_t depth, int64_t block)
    : source_(std::move(source)),
      end_(std::max<int64_t>(end, 0)),
      block_(std::max<int64_t>(block, 1)),
      ring_(2 * size_t(std::max(depth, block_))),
      capacity_(std::max(depth, block_)) {
  thread_ = std::thread(&MixAhead::run, this);
}

MixAhead::~MixAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  drained_.notify_all();
  // Waits out a source call in progress, so that the members the worker uses outlive it.
  thread_.join();
}

void MixAhead::run() {
  std::vector<float> block(2 * size_t(block_));
  std::string error;
  for (int64_t mixed = 0; mixed < end_;) {
    const int64_t n = std::min(block_, end_ - mixed);
    // Mixed outside the lock: pull() drains what is there meanwhile.
    const bool ok = source_(block.data(), n, error);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ok) {
      failed_ = true;
      error_ = error;
      break;
    }
    // With 47104 frames queued in a ring of 48000, a block of 1024 waits until pull() has taken
    // 128.
    drained_.wait(lock, [&] { return quit_ || tail_ + n - head_ <= capacity_; });
    if (quit_) break;
    for (int64_t i = 0; i < n; ++i) {
      const size_t at = 2 * size_t((tail_ + i) % capacity_);
      ring_[at] = block[2 * size_t(i)];
      ring_[at + 1] = block[2 * size_t(i) + 1];
    }
    tail_ += n;
    mixed += n;
    lock.unlock();
    mixed_.notify_one();
  }
  // Leaving the loop by break has released the lock taken inside it, so locking the mutex again
  // here cannot deadlock.
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  mixed_.notify_one();
}

bool MixAhead::pull(float* out, int64_t frames, std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (int64_t given = 0; given < frames;) {
    mixed_.wait(lock, [&] { return tail_ > head_ || done_; });
    if (tail_ == head_) {
      // The thread has stopped: after an error, or at the end, past which
      // the source is pulled here directly (it is no longer mixed elsewhere).
      if (failed_) {
        error = error_;
        return false;
      }
      lock.unlock();
      return source_(out + 2 * given, frames - given, error);
    }
    const int64_t n = std::min(frames - given, tail_ - head_);
    for (int64_t i = 0; i < n; ++i) {
      const size_t at = 2 * size_t((head_ + i) % capacity_);
      out[2 * (given + i)] = ring_[at];
      out[2 * (given + i) + 1] = ring_[at + 1];
    }
    head_ += n;
    given += n;
    drained_.notify_one();
  }
  return true;
}

}  // namespace ostrel::host
