// The silent clock: a driver without a sound device. A thread of its own
// pulls the ring at the format's real sample rate, measured on the steady
// clock, and signals the period event, exactly as a device would, dropping
// what it pulls. Playback timing therefore behaves as with a sound card
// (servers, CI). The WAV writer (wav_driver.h) runs on the same clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/audio_driver.h"

namespace ostrel::media {

class ClockDriver : public AudioDriver {
 public:
  ~ClockDriver() override;

  AudioResult open(AudioRing& ring) override;
  void start() override;
  void pause() override;
  // The clock pulls once per period but a listener would hear continuously:
  // the frames due since the last period count as heard.
  uint32_t delayFrames(AudioRing& ring) override;

 protected:
  // Joins the clock thread; derived destructors call it before their own
  // members go.
  void stopClock();

 private:
  void runClock();
  // Frames the clock owes the ring at this instant; clockMutex_ held.
  uint64_t dueSinceStart() const;

  AudioRing* ring_ = nullptr;
  std::thread clockThread_;
  // Guarded by clockMutex_, which is taken before the ring's lock: the clock
  // pulls under it, so a query sees the pulled count and the ring agree.
  std::mutex clockMutex_;
  std::condition_variable clockCond_;
  bool quit_ = false;
  bool running_ = false;
  std::chrono::steady_clock::time_point runStart_;
  uint64_t pulledSinceStart_ = 0;  // frames the clock has played since runStart_
};

}  // namespace ostrel::media
