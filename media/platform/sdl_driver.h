// The system's default output device through SDL2 audio (PipeWire,
// PulseAudio or ALSA underneath). SDL converts when the device wants another
// format; its callback pulls the ring, playing silence for what is missing,
// and each callback is one device period.
#pragma once

#include <atomic>

#include "platform/audio_driver.h"

namespace ostrel::media {

class SdlDriver final : public AudioDriver {
 public:
  ~SdlDriver() override;

  // False when no sound server or device is visible, so probing can skip
  // SDL without the noise its failing back ends print.
  static bool deviceLikelyPresent();

  // DeviceFailed when SDL's audio or its default device does not open.
  AudioResult open(AudioRing& ring) override;
  void start() override;
  void pause() override;
  // The queued frames plus what the last callback handed to SDL and is
  // still playing: its frames less those played since, at the format's
  // rate. What the sound server buffers beyond that is not known to SDL and
  // not counted.
  uint32_t delayFrames(AudioRing& ring) override;

 private:
  static void callback(void* self, uint8_t* stream, int length);

  AudioRing* ring_ = nullptr;
  uint32_t device_ = 0;  // SDL_AudioDeviceID; 0 when not open
  bool subsystemUp_ = false;
  // Written by the callback, read by any thread.
  std::atomic<int64_t> lastCallbackNs_{0};  // steady clock
  std::atomic<uint32_t> lastCallbackFrames_{0};
};

}  // namespace ostrel::media
