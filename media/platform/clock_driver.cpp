#include "platform/clock_driver.h"

namespace ostrel::media {
namespace {

// The device period: how often the clock pulls and signals the event.
constexpr std::chrono::milliseconds kPeriod{10};

}  // namespace

ClockDriver::~ClockDriver() { stopClock(); }

AudioResult ClockDriver::open(AudioRing& ring) {
  ring_ = &ring;
  clockThread_ = std::thread([this] { runClock(); });
  return AudioResult::Ok;
}

void ClockDriver::stopClock() {
  {
    std::lock_guard<std::mutex> lock(clockMutex_);
    quit_ = true;
  }
  clockCond_.notify_all();
  if (clockThread_.joinable()) clockThread_.join();
}

void ClockDriver::start() {
  std::lock_guard<std::mutex> lock(clockMutex_);
  running_ = true;
  runStart_ = std::chrono::steady_clock::now();
  pulledSinceStart_ = 0;
}

void ClockDriver::pause() {
  std::lock_guard<std::mutex> lock(clockMutex_);
  running_ = false;
}

uint64_t ClockDriver::dueSinceStart() const {
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - runStart_);
  return static_cast<uint64_t>(elapsed.count()) * ring_->format().sampleRate / 1000000000u;
}

uint32_t ClockDriver::delayFrames(AudioRing& ring) {
  std::lock_guard<std::mutex> lock(clockMutex_);
  const uint32_t queued = ring.queued();
  const uint64_t heard = running_ ? dueSinceStart() - pulledSinceStart_ : 0;
  return queued > heard ? static_cast<uint32_t>(queued - heard) : 0;
}

void ClockDriver::runClock() {
  std::unique_lock<std::mutex> lock(clockMutex_);
  while (!quit_) {
    clockCond_.wait_for(lock, kPeriod, [this] { return quit_; });
    if (quit_ || !running_) continue;
    const uint64_t due = dueSinceStart();
    // A device plays on whether or not it was fed: frames it found missing
    // are silence and are not owed later.
    const uint32_t frames = static_cast<uint32_t>(due - pulledSinceStart_);
    pulledSinceStart_ = due;
    ring_->pull(nullptr, frames);
    lock.unlock();
    ring_->signalPeriod();
    lock.lock();
  }
}

}  // namespace ostrel::media
