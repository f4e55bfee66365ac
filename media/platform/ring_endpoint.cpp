/*
 * Moves PCM frames from a producer to a back end through a ring. GetBuffer hands out a linear
 * staging block, ReleaseBuffer copies it in behind the queued frames, and consume takes frames
 * from the front. ringMutex_ guards the ring, its positions, the started flag and the event. The
 * staging state is outside that lock, so GetBuffer and ReleaseBuffer must be called in pairs by
 * one producer at a time.
 */
#include "platform/ring_endpoint.h"

#include <algorithm>
#include <cstring>

namespace ostrel::media {
namespace {

// The derived fields must agree with the basic ones: 48 kHz stereo needs blockAlign 4 and
// avgBytesPerSec 192000. Later copies rely on blockAlign as the frame size.
bool formatSupported(const WaveFormat& f) {
  const bool pcm = f.formatTag == kWaveFormatPcm ||
                   (f.formatTag == kWaveFormatExtensible && f.subFormat == SubFormat::Pcm &&
                    f.validBitsPerSample == 16);
  return pcm && f.bitsPerSample == 16 && (f.channels == 1 || f.channels == 2) &&
         f.samplesPerSec >= 8000 && f.samplesPerSec <= 384000 &&
         f.blockAlign == f.channels * 2 && f.avgBytesPerSec == f.blockAlign * f.samplesPerSec;
}

}  // namespace

HResult RingEndpoint::initialize(const WaveFormat& format, uint32_t streamFlags,
                                 int64_t bufferDuration) {
  if (initialized_) return kAudAlreadyInitialized;
  if (!formatSupported(format)) return kAudUnsupportedFormat;
  // One millisecond is 10000 units, so more than 20000000 (2 s) is refused, while short, zero or
  // negative durations are raised to 100000 (10 ms).
  if (bufferDuration > kMaxBufferMs * 10000) return kAudBufferSizeError;
  const int64_t duration = std::max<int64_t>(bufferDuration, kMinBufferMs * 10000);
  // 100-ns units to frames, rounded to nearest (83.3333 ms at 48 kHz: 4000).
  bufferFrames_ = static_cast<uint32_t>((duration * format.samplesPerSec + 5000000) / 10000000);
  blockAlign_ = format.blockAlign;
  format_ = format;
  staging_.assign(static_cast<size_t>(bufferFrames_) * blockAlign_, 0);
  ring_.assign(staging_.size(), 0);
  const HResult hr = openDevice(format);
  if (failed(hr)) return hr;
  // Set only once the device is open, so after a failed open Start and GetBuffer still refuse to
  // work.
  initialized_ = true;
  return kOk;
}

HResult RingEndpoint::GetBufferSize(uint32_t* frames) {
  if (!frames) return kPointer;
  if (!initialized_) return kAudNotInitialized;
  *frames = bufferFrames_;
  return kOk;
}

HResult RingEndpoint::GetCurrentPadding(uint32_t* frames) {
  if (!frames) return kPointer;
  if (!initialized_) return kAudNotInitialized;
  std::lock_guard<std::mutex> lock(ringMutex_);
  *frames = padding_;
  return kOk;
}

HResult RingEndpoint::GetUnplayedFrames(uint32_t* frames) {
  if (!frames) return kPointer;
  if (!initialized_) return kAudNotInitialized;
  const uint32_t held = heldByDevice();
  std::lock_guard<std::mutex> lock(ringMutex_);
  *frames = padding_ + held;
  return kOk;
}

HResult RingEndpoint::SetEventHandle(std::shared_ptr<AutoResetEvent> event) {
  if (!event) return kInvalidArg;
  std::lock_guard<std::mutex> lock(ringMutex_);
  event_ = std::move(event);
  return kOk;
}

HResult RingEndpoint::Start() {
  if (!initialized_) return kAudNotInitialized;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    if (started_) return kAudNotStopped;
    started_ = true;
  }
  // Called after ringMutex_ is released: the clocked back end takes clockMutex_ here, and its
  // thread takes that lock before ringMutex_, so the opposite order could deadlock.
  startDevice();
  return kOk;
}

HResult RingEndpoint::Stop() {
  if (!initialized_) return kAudNotInitialized;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    if (!started_) return kFalse;
    started_ = false;
  }
  stopDevice();
  return kOk;
}

HResult RingEndpoint::Reset() {
  if (!initialized_) return kAudNotInitialized;
  std::lock_guard<std::mutex> lock(ringMutex_);
  if (started_) return kAudNotStopped;
  padding_ = 0;
  readFrame_ = 0;
  return kOk;
}

// The returned pointer shares ownership of the whole endpoint, so the stream lives on while only
// its render client is held.
HResult RingEndpoint::GetService(std::shared_ptr<AudioRenderClient>* renderClient) {
  if (!renderClient) return kPointer;
  if (!initialized_) return kAudNotInitialized;
  *renderClient = std::shared_ptr<AudioRenderClient>(shared_from_this(), this);
  return kOk;
}

HResult RingEndpoint::GetBuffer(uint32_t frames, uint8_t** data) {
  if (!data) return kPointer;
  *data = nullptr;
  if (!initialized_) return kAudNotInitialized;
  if (blockOut_) return kAudOutOfOrder;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    // padding_ stays at or below bufferFrames_, so the subtraction cannot wrap. With 3000 of 4000
    // frames queued, 1000 are granted and 1001 refused.
    if (frames > bufferFrames_ - padding_) return kAudBufferTooLarge;
  }
  pendingFrames_ = frames;
  blockOut_ = true;
  *data = staging_.data();
  return kOk;
}

HResult RingEndpoint::ReleaseBuffer(uint32_t frames, uint32_t flags) {
  if (!blockOut_) return kAudOutOfOrder;
  // The block stays out after this error, so the caller can release it again with a valid count.
  if (frames > pendingFrames_) return kAudInvalidSize;
  blockOut_ = false;
  if (frames == 0) return kOk;
  if (flags & kBufferFlagsSilent) std::memset(staging_.data(), 0, size_t{frames} * blockAlign_);

  std::lock_guard<std::mutex> lock(ringMutex_);
  onBlockQueued(staging_.data(), frames);
  // GetBuffer checked the free space and only the consumer shrinks padding.
  const uint32_t writeFrame = (readFrame_ + padding_) % bufferFrames_;
  // The copy may wrap. In a ring of 4000 with readFrame_ at 3000 and 500 queued, 800 new frames
  // start at 3500: 500 fill the end and 300 go to the front.
  const uint32_t first = std::min(frames, bufferFrames_ - writeFrame);
  std::memcpy(&ring_[size_t{writeFrame} * blockAlign_], staging_.data(), size_t{first} * blockAlign_);
  std::memcpy(ring_.data(), &staging_[size_t{first} * blockAlign_],
              size_t{frames - first} * blockAlign_);
  padding_ += frames;
  return kOk;
}

// Asking for 480 frames with 300 queued returns 300 and adds 180 frames of silence to out. A null
// out still advances the read position.
uint32_t RingEndpoint::consume(uint8_t* out, uint32_t frames) {
  uint32_t taken;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    taken = std::min(frames, padding_);
    if (out) {
      const uint32_t first = std::min(taken, bufferFrames_ - readFrame_);
      std::memcpy(out, &ring_[size_t{readFrame_} * blockAlign_], size_t{first} * blockAlign_);
      std::memcpy(out + size_t{first} * blockAlign_, ring_.data(),
                  size_t{taken - first} * blockAlign_);
    }
    // Before initialize has sized the ring, the modulo would divide by zero.
    if (bufferFrames_) readFrame_ = (readFrame_ + taken) % bufferFrames_;
    padding_ -= taken;
  }
  if (out && taken < frames) {
    std::memset(out + size_t{taken} * blockAlign_, 0, size_t{frames - taken} * blockAlign_);
  }
  return taken;
}

void RingEndpoint::signalPeriod() {
  std::shared_ptr<AutoResetEvent> event;
  {
    std::lock_guard<std::mutex> lock(ringMutex_);
    // Copied under the lock and signalled outside it: the copy keeps the event alive if
    // SetEventHandle replaces it meanwhile.
    event = event_;
  }
  if (event) event->set();
}

}  // namespace ostrel::media
