// The queue of an audio device: a ring of whole frames that the producer
// fills and the driver pulls, and the period event the driver signals.
// Thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio_format.h"
#include "platform/event.h"

namespace ostrel::media {

class AudioRing {
 public:
  AudioRing(const AudioFormat& format, uint32_t capacityFrames);

  const AudioFormat& format() const { return format_; }
  uint32_t capacity() const { return capacity_; }
  uint32_t queued();
  uint32_t freeFrames();
  // Appends `frames` frames (at most freeFrames(); the producer checked).
  void push(const uint8_t* data, uint32_t frames);
  void clear();

  // Takes up to `frames` frames into `out` (may be null to drop them); the
  // rest of `out` is filled with silence. Returns the frames taken.
  uint32_t pull(uint8_t* out, uint32_t frames);

  void setPeriodEvent(std::shared_ptr<AutoResetEvent> event);
  void signalPeriod();

 private:
  const AudioFormat format_;
  const uint32_t capacity_;
  const uint32_t frameBytes_;

  // Guarded by mutex_.
  std::mutex mutex_;
  std::vector<uint8_t> ring_;
  uint32_t readFrame_ = 0;  // index of the oldest queued frame
  uint32_t queued_ = 0;     // frames queued
  std::shared_ptr<AutoResetEvent> event_;
};

}  // namespace ostrel::media
