// The system's default output device through SDL2 audio (PipeWire,
// PulseAudio or ALSA underneath). SDL converts when the device wants another
// format; its callback drains the ring, playing silence for what is missing,
// and each callback is one device period.
#pragma once

#include "platform/ring_endpoint.h"

namespace ostrel::media {

class SdlEndpoint final : public RingEndpoint {
 public:
  ~SdlEndpoint() override;

  // False when no sound server or device is visible, so probing can skip
  // SDL without the noise its failing back ends print.
  static bool deviceLikelyPresent();

 protected:
  HResult openDevice(const WaveFormat& format) override;
  void startDevice() override;
  void stopDevice() override;

 private:
  static void callback(void* self, uint8_t* stream, int length);

  uint32_t device_ = 0;  // SDL_AudioDeviceID; 0 when not open
  bool subsystemUp_ = false;
};

}  // namespace ostrel::media
