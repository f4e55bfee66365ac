// The WAV writer: the silent clock that also records every block it was
// given, in order, into a 16-bit PCM WAV file, finalised when the device is
// closed (a capture of exactly what playback produced, for tests and checks).
#pragma once

#include <cstdio>
#include <string>

#include "platform/clock_driver.h"

namespace ostrel::media {

class WavDriver final : public ClockDriver {
 public:
  explicit WavDriver(std::string path) : path_(std::move(path)) {}
  ~WavDriver() override;

  // DeviceFailed when the file cannot be made or its header written.
  AudioResult open(AudioRing& ring) override;
  void written(const uint8_t* data, uint32_t frames) override;

 private:
  std::string path_;
  AudioFormat format_;
  FILE* file_ = nullptr;
  uint64_t dataBytes_ = 0;
};

}  // namespace ostrel::media
