// An auto-reset event: set() releases one wait (or the next one, if nobody is
// waiting); a successful wait clears it again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ostrel::media {

class AutoResetEvent {
 public:
  void set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    cond_.notify_one();
  }

  // True when the event was signalled within the timeout (and is now clear
  // again), false when the timeout passed.
  bool waitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cond_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
    signalled_ = false;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_ = false;  // guarded by mutex_
};

}  // namespace ostrel::media
