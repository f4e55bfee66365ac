/*
 * Runs malloc_trim on one background thread, started by the first request and joined when the
 * process's static objects are destroyed.
 */
#include "io/freed_memory.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ostrel::host {
namespace {

class Trimmer {
 public:
  Trimmer() : thread_(&Trimmer::run, this) {}
  ~Trimmer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void request() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_ = true;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || quit_; });
      if (quit_) return;
      // Cleared before the lock is released, so a request made during the trim sets it again and
      // causes another pass, while several such requests merge into one.
      pending_ = false;
      lock.unlock();
      malloc_trim(0);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false, quit_ = false;
  std::thread thread_;  // last: starts once the state above is made
};

}  // namespace

void handBackFreedMemory() {
  static Trimmer trimmer;
  trimmer.request();
}

}  // namespace ostrel::host
