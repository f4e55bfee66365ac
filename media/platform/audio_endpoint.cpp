/*
 * Turns an output selection into one initialised, stopped stream. The selection text is parsed
 * into a choice, the choice picks a back end type, and tryEndpoint builds and initialises it, so
 * the caller gets either a ready stream or an error code. Only the probing choice moves from one
 * back end to another.
 */
#include "platform/audio_endpoint.h"

#include <cstdlib>
#include <cstring>

#include "platform/clocked_endpoint.h"
#include "platform/sdl_endpoint.h"

namespace ostrel::media {
namespace {

// Creates one back end and initialises it; the client is kept only on success.
template <typename Endpoint, typename... Args>
HResult tryEndpoint(const WaveFormat& format, uint32_t streamFlags, int64_t bufferDuration,
                    std::shared_ptr<AudioClient>* client, Args&&... args) {
  // Has to be owned by a shared_ptr, because GetService calls shared_from_this on it.
  auto endpoint = std::make_shared<Endpoint>(std::forward<Args>(args)...);
  const HResult hr = endpoint->initialize(format, streamFlags, bufferDuration);
  if (!failed(hr)) *client = std::move(endpoint);
  return hr;
}

}  // namespace

// Matching is exact and case-sensitive. "wav:out.wav" gives Wav with the path "out.wav", while a
// bare "wav:" names no file and ends up Invalid.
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

HResult openAudioEndpoint(const WaveFormat& format, uint32_t streamFlags, int64_t bufferDuration,
                          std::shared_ptr<AudioClient>* client) {
  return openAudioEndpoint(parseAudioOutputChoice(std::getenv("OSTREL_AUDIO_OUTPUT")), format,
                           streamFlags, bufferDuration, client);
}

HResult openAudioEndpoint(const AudioOutputChoice& choice, const WaveFormat& format,
                          uint32_t streamFlags, int64_t bufferDuration,
                          std::shared_ptr<AudioClient>* client) {
  if (!client) return kPointer;
  // Cleared first, so a failed open leaves null here and not an earlier stream.
  client->reset();
  switch (choice.kind) {
    case AudioOutputKind::Default:
      // An explicit choice has no fallback: its error goes straight to the caller.
      return tryEndpoint<SdlEndpoint>(format, streamFlags, bufferDuration, client);
    case AudioOutputKind::Silent:
      return tryEndpoint<SilentEndpoint>(format, streamFlags, bufferDuration, client);
    case AudioOutputKind::Wav:
      return tryEndpoint<WavEndpoint>(format, streamFlags, bufferDuration, client,
                                      choice.wavPath);
    case AudioOutputKind::Invalid:
      return kInvalidArg;
    case AudioOutputKind::Probe:
      break;
  }
  // Probe order: the real device, else the silent clock. A format the
  // stream refuses is refused by every back end alike.
  if (SdlEndpoint::deviceLikelyPresent()) {
    const HResult hr = tryEndpoint<SdlEndpoint>(format, streamFlags, bufferDuration, client);
    // Any other error moves on to the silent clock, so a device that is present but fails to
    // initialise need not leave the caller without a stream.
    if (!failed(hr) || hr == kAudUnsupportedFormat) return hr;
  }
  return tryEndpoint<SilentEndpoint>(format, streamFlags, bufferDuration, client);
}

}  // namespace ostrel::media
