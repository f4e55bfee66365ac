// The audio output endpoint: a shared-mode render stream over a ring buffer of
// the endpoint's size. The producer asks how much is queued (padding), takes
// a block with GetBuffer, fills it and hands it over with ReleaseBuffer; the
// back end consumes the ring at the device's pace and signals the event once
// per period, so a producer that found the buffer full can sleep on it.
//
// Back ends, probed in this order unless OSTREL_AUDIO_OUTPUT chooses one:
//   default    the system's default output device through SDL2 audio
//   silent     consumes at the real rate from a clock of its own
//   wav:PATH   like silent, and records every sample it was given into a
//              16-bit PCM WAV file, finalised when the stream is released
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/event.h"

namespace ostrel::media {

// HRESULT values, with the same 32-bit numbers the original platform uses.
using HResult = int32_t;
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;  // success, nothing to do
inline constexpr HResult kFail = static_cast<HResult>(0x80004005);
inline constexpr HResult kPointer = static_cast<HResult>(0x80004003);
inline constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);
inline constexpr HResult kAudNotInitialized = static_cast<HResult>(0x88890001);
inline constexpr HResult kAudAlreadyInitialized = static_cast<HResult>(0x88890002);
inline constexpr HResult kAudNotStopped = static_cast<HResult>(0x88890005);
inline constexpr HResult kAudBufferTooLarge = static_cast<HResult>(0x88890006);
inline constexpr HResult kAudOutOfOrder = static_cast<HResult>(0x88890007);
inline constexpr HResult kAudUnsupportedFormat = static_cast<HResult>(0x88890008);
inline constexpr HResult kAudInvalidSize = static_cast<HResult>(0x88890009);
inline constexpr HResult kAudEndpointCreateFailed = static_cast<HResult>(0x8889000F);
inline constexpr HResult kAudBufferSizeError = static_cast<HResult>(0x88890016);

inline bool failed(HResult hr) { return hr < 0; }

inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
inline constexpr uint32_t kSpeakerFrontLeft = 0x1;
inline constexpr uint32_t kSpeakerFrontRight = 0x2;
// Stream flag: the client sleeps on an event that the endpoint signals.
inline constexpr uint32_t kStreamFlagsEventCallback = 0x40000;
// ReleaseBuffer flag: treat the block as silence whatever it holds.
inline constexpr uint32_t kBufferFlagsSilent = 0x2;

enum class SubFormat { Pcm, IeeeFloat };

// The stream format (the fields of WAVEFORMATEXTENSIBLE).
struct WaveFormat {
  uint16_t formatTag = kWaveFormatExtensible;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;  // bytes per frame (all channels)
  uint16_t bitsPerSample = 0;
  uint16_t cbSize = 22;
  uint16_t validBitsPerSample = 0;
  uint32_t channelMask = 0;
  SubFormat subFormat = SubFormat::Pcm;
};

// Block access of a render stream (IAudioRenderClient).
class AudioRenderClient {
 public:
  virtual ~AudioRenderClient() = default;
  // A writable block of `frames` frames, valid until ReleaseBuffer. Fails
  // with kAudBufferTooLarge when fewer frames are free, kAudOutOfOrder when
  // the previous block was not released.
  virtual HResult GetBuffer(uint32_t frames, uint8_t** data) = 0;
  // Queues the first `frames` frames of the block (at most those asked for;
  // 0 discards it). kBufferFlagsSilent queues silence instead.
  virtual HResult ReleaseBuffer(uint32_t frames, uint32_t flags) = 0;
};

// The stream itself (IAudioClient). Thread-safe: the consuming side runs on
// a thread of the back end.
class AudioClient {
 public:
  virtual ~AudioClient() = default;
  // Frames the ring holds (the buffer duration at the stream's rate).
  virtual HResult GetBufferSize(uint32_t* frames) = 0;
  // Frames queued and not yet consumed.
  virtual HResult GetCurrentPadding(uint32_t* frames) = 0;
  // Frames handed over that have not been heard yet: the queued frames plus
  // what the device has taken and not yet played, as of this instant. The
  // time of the sample being heard is the written time minus this many
  // frames; playback keeps its clock on it.
  virtual HResult GetUnplayedFrames(uint32_t* frames) = 0;
  // The event signalled once per device period while the stream runs.
  virtual HResult SetEventHandle(std::shared_ptr<AutoResetEvent> event) = 0;
  // Starts consuming (kAudNotStopped if running). Stop pauses consumption and
  // keeps the queued frames (kFalse if already stopped). Reset discards the
  // queued frames; only a stopped stream can be reset (kAudNotStopped).
  virtual HResult Start() = 0;
  virtual HResult Stop() = 0;
  virtual HResult Reset() = 0;
  // The block-access interface of this stream.
  virtual HResult GetService(std::shared_ptr<AudioRenderClient>* renderClient) = 0;
};

// Which back end to use.
enum class AudioOutputKind { Probe, Default, Silent, Wav, Invalid };
struct AudioOutputChoice {
  AudioOutputKind kind = AudioOutputKind::Probe;
  std::string wavPath;  // for Wav
};

// Reads a selection: null or "" probes, "default", "silent", "wav:PATH";
// anything else is Invalid.
AudioOutputChoice parseAudioOutputChoice(const char* text);

// Activates and initialises a shared-mode stream with `format` and a buffer
// of `bufferDuration` (100-ns units): the back end chosen by
// OSTREL_AUDIO_OUTPUT, or the first of the probe order that opens. The
// format is taken unchanged (16-bit PCM, 1 or 2 channels) or refused with
// kAudUnsupportedFormat; no conversion is negotiated. `streamFlags` may hold
// kStreamFlagsEventCallback. The stream is created stopped.
HResult openAudioEndpoint(const WaveFormat& format, uint32_t streamFlags, int64_t bufferDuration,
                          std::shared_ptr<AudioClient>* client);
// The same with an explicit choice (Probe walks the order above).
HResult openAudioEndpoint(const AudioOutputChoice& choice, const WaveFormat& format,
                          uint32_t streamFlags, int64_t bufferDuration,
                          std::shared_ptr<AudioClient>* client);

}  // namespace ostrel::media
