// Back ends without a sound device: a thread of their own consumes the ring
// at the stream's real sample rate, measured on the steady clock, and
// signals the period event, exactly as a device would. Playback timing
// therefore behaves as with a sound card (servers, CI).
//   SilentEndpoint  drops what it consumes.
//   WavEndpoint     also records every block it was given, in order, into a
//                   16-bit PCM WAV file, finalised when the stream is released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/ring_endpoint.h"

namespace ostrel::media {

class ClockedEndpoint : public RingEndpoint {
 public:
  ~ClockedEndpoint() override;

  // The clock consumes once per period but a listener would hear
  // continuously: the frames due since the last period count as heard.
  HResult GetUnplayedFrames(uint32_t* frames) override;

 protected:
  HResult openDevice(const WaveFormat& format) override;
  void startDevice() override;
  void stopDevice() override;
  // Joins the clock thread; derived destructors call it before their own
  // members go.
  void closeDevice();

 private:
  void runClock();
  // Frames the clock owes the ring at this instant; clockMutex_ held.
  uint64_t dueSinceStart() const;

  std::thread clockThread_;
  // Guarded by clockMutex_, which is taken before the ring's lock: the clock
  // consumes under it, so a query sees the consumed count and the ring agree.
  std::mutex clockMutex_;
  std::condition_variable clockCond_;
  bool quit_ = false;
  bool running_ = false;
  std::chrono::steady_clock::time_point runStart_;
  uint64_t consumedSinceStart_ = 0;  // frames the clock has played since runStart_
};

class SilentEndpoint final : public ClockedEndpoint {
 public:
  ~SilentEndpoint() override { closeDevice(); }
};

class WavEndpoint final : public ClockedEndpoint {
 public:
  explicit WavEndpoint(std::string path) : path_(std::move(path)) {}
  ~WavEndpoint() override;

 protected:
  HResult openDevice(const WaveFormat& format) override;
  void onBlockQueued(const uint8_t* data, uint32_t frames) override;

 private:
  std::string path_;
  FILE* file_ = nullptr;
  uint64_t dataBytes_ = 0;
};

}  // namespace ostrel::media
