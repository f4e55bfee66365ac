#include "platform/sdl_driver.h"

#include <SDL.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

namespace ostrel::media {
namespace {

// SDL's subsystem start-up and device opening are not thread-safe.
std::mutex sdlMutex;

// Frames per callback: about 10 ms at 48 kHz, the usual device period.
constexpr Uint16 kCallbackFrames = 512;

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool SdlDriver::deviceLikelyPresent() {
  if (std::getenv("PULSE_SERVER") || std::getenv("PIPEWIRE_REMOTE")) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    const std::string dir(runtime);
    if (exists(dir + "/pulse/native") || exists(dir + "/pipewire-0")) return true;
  }
  glob_t found{};
  const bool alsa = ::glob("/dev/snd/pcmC*p", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return alsa;
}

SdlDriver::~SdlDriver() {
  std::lock_guard<std::mutex> lock(sdlMutex);
  if (device_) SDL_CloseAudioDevice(device_);  // waits for a running callback
  if (subsystemUp_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioResult SdlDriver::open(AudioRing& ring) {
  ring_ = &ring;
  const AudioFormat& format = ring.format();
  std::lock_guard<std::mutex> lock(sdlMutex);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return AudioResult::DeviceFailed;
  subsystemUp_ = true;
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(format.sampleRate);
  want.format = AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(format.channels);
  want.samples = kCallbackFrames;
  want.callback = &SdlDriver::callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No allowed changes: SDL converts to whatever the device runs at.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) return AudioResult::DeviceFailed;
  return AudioResult::Ok;
}

void SdlDriver::start() { SDL_PauseAudioDevice(device_, 0); }

void SdlDriver::pause() {
  SDL_PauseAudioDevice(device_, 1);
  lastCallbackFrames_ = 0;  // a paused device plays nothing
}

uint32_t SdlDriver::delayFrames(AudioRing& ring) {
  uint32_t held = 0;
  if (const uint32_t frames = lastCallbackFrames_; frames != 0) {
    const int64_t elapsedNs = steadyNs() - lastCallbackNs_;
    const int64_t played = elapsedNs * static_cast<int64_t>(ring.format().sampleRate) / 1000000000;
    held = played >= frames ? 0 : frames - static_cast<uint32_t>(std::max<int64_t>(played, 0));
  }
  return ring.queued() + held;
}

void SdlDriver::callback(void* self, uint8_t* stream, int length) {
  auto* driver = static_cast<SdlDriver*>(self);
  const uint32_t frames = static_cast<uint32_t>(length) / driver->ring_->format().frameBytes();
  driver->ring_->pull(stream, frames);
  driver->lastCallbackNs_ = steadyNs();
  driver->lastCallbackFrames_ = frames;
  driver->ring_->signalPeriod();
}

}  // namespace ostrel::media
