// The audio device: playback's sound output, a device with a clock. The
// producer asks how much is queued, takes a block with beginWrite, fills it
// and hands it over with commitWrite; the device's back end (its driver) pulls
// the queue at the device's pace and signals the period event once per
// period, so a producer that found the queue full can sleep on it. The delay
// (what was handed over and not heard yet) is what playback keeps its clock
// on.
//
// Drivers, probed in this order unless OSTREL_AUDIO_OUTPUT chooses one:
//   default    the system's default output device through SDL2 audio
//   silent     pulls at the real rate from a clock of its own
//   wav:PATH   like silent, and records every sample it was given into a
//              16-bit PCM WAV file, finalised when the device is closed
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio_driver.h"
#include "platform/audio_ring.h"
#include "platform/event.h"

namespace ostrel::media {

// Which driver to use.
enum class AudioOutputKind { Probe, Default, Silent, Wav, Invalid };
struct AudioOutputChoice {
  AudioOutputKind kind = AudioOutputKind::Probe;
  std::string wavPath;  // for Wav
};

// Reads a selection: null or "" probes, "default", "silent", "wav:PATH";
// anything else is Invalid.
AudioOutputChoice parseAudioOutputChoice(const char* text);

// What commitWrite queues.
enum class BlockContent { AsWritten, Silence };

// Thread-safe: the driver pulls on a thread of its own.
class AudioDevice {
 public:
  // Closes the driver (joins its thread; the WAV file is finalised) before
  // the ring it pulls goes: driver_ is declared after ring_.
  ~AudioDevice() = default;
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  const AudioFormat& format() const { return ring_.format(); }
  // Frames the queue holds (the buffer duration at the format's rate).
  uint32_t bufferFrames() const { return ring_.capacity(); }
  // Frames queued and not yet pulled by the driver.
  uint32_t queuedFrames() { return ring_.queued(); }
  // Frames handed over that have not been heard yet, as of this instant:
  // the queued frames plus what the driver has pulled and not yet played.
  // The time of the sample being heard is the written time minus this many
  // frames.
  uint32_t delayFrames() { return driver_->delayFrames(ring_); }
  // The event signalled once per device period while the device runs.
  AudioResult setPeriodEvent(std::shared_ptr<AutoResetEvent> event);

  // Starts pulling (Running if it runs). pause stops pulling and keeps the
  // queued frames (Unchanged if paused already). flush discards the queued
  // frames; only a paused device can be flushed (Running).
  AudioResult start();
  AudioResult pause();
  AudioResult flush();

  // A writable block of `frames` frames, valid until commitWrite. NoRoom when
  // fewer frames are free, OutOfOrder while the previous block is out.
  AudioResult beginWrite(uint32_t frames, uint8_t** data);
  // Queues the first `frames` frames of the block (at most those asked for,
  // TooManyFrames otherwise; 0 discards it); Silence queues silence instead.
  AudioResult commitWrite(uint32_t frames, BlockContent content = BlockContent::AsWritten);

 private:
  friend AudioResult openAudioDevice(const AudioOutputChoice&, const AudioFormat&, std::chrono::microseconds,
                                     std::unique_ptr<AudioDevice>*);
  AudioDevice(const AudioFormat& format, uint32_t bufferFrames, std::unique_ptr<AudioDriver> driver);

  AudioRing ring_;
  std::unique_ptr<AudioDriver> driver_;

  // The producer's block between beginWrite and commitWrite; producer only.
  std::vector<uint8_t> staging_;
  uint32_t pendingFrames_ = 0;
  bool blockOut_ = false;

  // Guarded by stateMutex_.
  std::mutex stateMutex_;
  bool started_ = false;
};

// Minimum and maximum of the queue, in milliseconds of audio: below one
// period a producer could never keep up; above two seconds the latency is of
// no use to playback.
inline constexpr int64_t kMinBufferMs = 10;
inline constexpr int64_t kMaxBufferMs = 2000;

// Opens a paused device with `format` and a queue of `buffer` (rounded to
// whole frames, at least kMinBufferMs; BufferTooLong above kMaxBufferMs):
// the driver chosen by OSTREL_AUDIO_OUTPUT, or the first of the probe order
// that opens. The format is taken unchanged (16-bit PCM, 1 or 2 channels,
// 8 to 384 kHz) or refused with UnsupportedFormat; nothing is converted.
AudioResult openAudioDevice(const AudioFormat& format, std::chrono::microseconds buffer,
                            std::unique_ptr<AudioDevice>* device);
// The same with an explicit choice (Probe walks the order above; Invalid is
// InvalidArgument).
AudioResult openAudioDevice(const AudioOutputChoice& choice, const AudioFormat& format,
                            std::chrono::microseconds buffer, std::unique_ptr<AudioDevice>* device);

}  // namespace ostrel::media
