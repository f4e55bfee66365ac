// The back end of an audio device: the small interface every driver
// implements (one file each: sdl_driver, clock_driver for the silent clock,
// wav_driver for the WAV writer). A driver pulls the device's ring at its
// device's pace and signals the period event once per period.
#pragma once

#include <cstdint>

#include "platform/audio_format.h"
#include "platform/audio_ring.h"

namespace ostrel::media {

class AudioDriver {
 public:
  // Closes the device: no pull runs once it has returned.
  virtual ~AudioDriver() = default;
  // Opens the device for `ring` (its format checked already), paused. The
  // ring outlives the driver.
  virtual AudioResult open(AudioRing& ring) = 0;
  // Starts and pauses pulling. Called by the device only when its state
  // changes.
  virtual void start() = 0;
  virtual void pause() = 0;
  // Frames handed over and not heard yet, at this instant (the ring's queued
  // frames included).
  virtual uint32_t delayFrames(AudioRing& ring) = 0;
  // Every block the producer handed over (silence already applied), in
  // order, before it is queued.
  virtual void written(const uint8_t* data, uint32_t frames) {}
};

}  // namespace ostrel::media
