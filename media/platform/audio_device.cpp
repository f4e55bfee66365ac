/*
 * Turns an output selection and a sample format into an opened, paused AudioDevice, and carries
 * the producer's audio from there to the driver. A block is filled in staging_, shown to the
 * driver through written and then copied into the ring, which the driver empties at its own pace.
 * stateMutex_ covers only started_. The block state has no lock, so beginWrite and commitWrite
 * belong to one producer thread.
 */
#include "platform/audio_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/clock_driver.h"
#include "platform/sdl_driver.h"
#include "platform/wav_driver.h"

namespace ostrel::media {
namespace {

bool formatSupported(const AudioFormat& f) {
  return f.sample == SampleFormat::S16 && (f.channels == 1 || f.channels == 2) && f.sampleRate >= 8000 &&
         f.sampleRate <= 384000;
}

}  // namespace

AudioOutputChoice parseAudioOutputChoice(const char* text) {
  AudioOutputChoice choice;
  if (!text || !*text) return choice;
  if (!std::strcmp(text, "default")) {
    choice.kind = AudioOutputKind::Default;
  } else if (!std::strcmp(text, "silent")) {
    choice.kind = AudioOutputKind::Silent;
  } else if (!std::strncmp(text, "wav:", 4) && text[4]) {
    choice.kind = AudioOutputKind::Wav;
    choice.wavPath = text + 4;
  } else {
    choice.kind = AudioOutputKind::Invalid;
  }
  return choice;
}

// staging_ is as large as the whole ring, so a block that passes the free space check in
// beginWrite always fits.
AudioDevice::AudioDevice(const AudioFormat& format, uint32_t bufferFrames, std::unique_ptr<AudioDriver> driver)
    : ring_(format, bufferFrames), driver_(std::move(driver)),
      staging_(size_t{bufferFrames} * format.frameBytes(), 0) {}

AudioResult AudioDevice::setPeriodEvent(std::shared_ptr<AutoResetEvent> event) {
  if (!event) return AudioResult::InvalidArgument;
  ring_.setPeriodEvent(std::move(event));
  return AudioResult::Ok;
}

AudioResult AudioDevice::start() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (started_) return AudioResult::Running;
    started_ = true;
  }
  driver_->start();
  return AudioResult::Ok;
}

AudioResult AudioDevice::pause() {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!started_) return AudioResult::Unchanged;
    started_ = false;
  }
  driver_->pause();
  return AudioResult::Ok;
}

AudioResult AudioDevice::flush() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  // The test and the clear share one lock, so a concurrent start cannot set started_ between them.
  if (started_) return AudioResult::Running;
  ring_.clear();
  return AudioResult::Ok;
}

AudioResult AudioDevice::beginWrite(uint32_t frames, uint8_t** data) {
  *data = nullptr;
  if (blockOut_) return AudioResult::OutOfOrder;
  if (frames > ring_.freeFrames()) return AudioResult::NoRoom;
  pendingFrames_ = frames;
  blockOut_ = true;
  *data = staging_.data();
  return AudioResult::Ok;
}

AudioResult AudioDevice::commitWrite(uint32_t frames, BlockContent content) {
  if (!blockOut_) return AudioResult::OutOfOrder;
  // A refused count leaves the block out, so the producer can commit again with a smaller one.
  if (frames > pendingFrames_) return AudioResult::TooManyFrames;
  blockOut_ = false;
  if (frames == 0) return AudioResult::Ok;
  const size_t bytes = size_t{frames} * ring_.format().frameBytes();
  // Zeroed before written is called, so a driver that records blocks gets the same silence that is
  // queued.
  if (content == BlockContent::Silence) std::memset(staging_.data(), 0, bytes);
  driver_->written(staging_.data(), frames);
  // beginWrite checked the free space and only the driver's pulls shrink
  // the queue.
  ring_.push(staging_.data(), frames);
  return AudioResult::Ok;
}

AudioResult openAudioDevice(const AudioFormat& format, std::chrono::microseconds buffer,
                            std::unique_ptr<AudioDevice>* device) {
  return openAudioDevice(parseAudioOutputChoice(std::getenv("OSTREL_AUDIO_OUTPUT")), format, buffer, device);
}

AudioResult openAudioDevice(const AudioOutputChoice& choice, const AudioFormat& format,
                            std::chrono::microseconds buffer, std::unique_ptr<AudioDevice>* device) {
  // The device the caller held is closed before another is opened, and the pointer stays null on
  // every failure.
  device->reset();
  if (choice.kind == AudioOutputKind::Invalid) return AudioResult::InvalidArgument;
  // A format the device refuses is refused by every driver alike.
  if (!formatSupported(format)) return AudioResult::UnsupportedFormat;
  if (buffer.count() > kMaxBufferMs * 1000) return AudioResult::BufferTooLong;
  // A zero or negative duration is raised to the minimum too. Within these limits the ring holds
  // from 80 frames (10 ms at 8 kHz) to 768000 (2 s at 384 kHz), so its capacity is never 0 and
  // fits 32 bits.
  const int64_t us = std::max<int64_t>(buffer.count(), kMinBufferMs * 1000);
  // Microseconds to frames, rounded to nearest (83.333 ms at 48 kHz: 4000).
  const auto frames = static_cast<uint32_t>((us * format.sampleRate + 500000) / 1000000);
  // A device over the driver, kept only when the driver opens.
  auto tryDriver = [&](std::unique_ptr<AudioDriver> driver) {
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<AudioDevice> made(new AudioDevice(format, frames, std::move(driver)));
    // The driver may keep the ring's address: moving the unique_ptr later does not move the
    // device.
    const AudioResult r = made->driver_->open(made->ring_);
    if (succeeded(r)) *device = std::move(made);
    return r;
  };
  switch (choice.kind) {
    case AudioOutputKind::Default:
      // An explicit choice returns its driver's failure to the caller; only Probe falls back to
      // another driver.
      return tryDriver(std::make_unique<SdlDriver>());
    case AudioOutputKind::Silent:
      return tryDriver(std::make_unique<ClockDriver>());
    case AudioOutputKind::Wav:
      return tryDriver(std::make_unique<WavDriver>(choice.wavPath));
    case AudioOutputKind::Invalid:
    case AudioOutputKind::Probe:
      break;
  }
  // Probe order: the real device, else the silent clock.
  if (SdlDriver::deviceLikelyPresent()) {
    const AudioResult r = tryDriver(std::make_unique<SdlDriver>());
    if (succeeded(r)) return r;
  }
  return tryDriver(std::make_unique<ClockDriver>());
}

}  // namespace ostrel::media
