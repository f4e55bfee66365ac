// A kernel-style event on a mutex and a condition variable: signalled or not,
// with manual reset (stays signalled until reset, wakes every waiter) or auto
// reset (one waiter takes the signal and clears it).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ostrel::render {

class Event {
 public:
  enum class Reset { Manual, Auto };
  enum class Initial { Clear, Signalled };

  Event(Reset reset, Initial initial);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set();
  void reset();
  // Blocks until signalled; an auto-reset event is cleared on the way out.
  void wait();
  // As wait(), but gives up after `timeout`; true when the event was taken.
  bool waitFor(std::chrono::milliseconds timeout);

 private:
  const Reset resetMode_;
  // guarded by mutex_
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_;
};

}  // namespace ostrel::render
