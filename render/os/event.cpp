/*
 * The flag, not the notification, carries the signal: waiters test it under the mutex, so a set
 * made before the wait still counts until something clears it.
 */
#include "event.h"

namespace ostrel::render {

Event::Event(Reset reset, Initial initial)
    : resetMode_(reset), signalled_(initial == Initial::Signalled) {}

void Event::set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  if (resetMode_ == Reset::Manual)
    changed_.notify_all();
  else
    changed_.notify_one();
}

void Event::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

void Event::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return signalled_; });
  // Clearing before the mutex is released keeps two waiters from taking one signal.
  if (resetMode_ == Reset::Auto) signalled_ = false;
}

bool Event::waitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, timeout, [this] { return signalled_; })) return false;
  if (resetMode_ == Reset::Auto) signalled_ = false;
  return true;
}

}  // namespace ostrel::render
