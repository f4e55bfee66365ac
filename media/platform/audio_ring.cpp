/*
 * Keeps queued audio in a circular byte buffer described by readFrame_ and queued_; the write
 * position is derived from the two. The producer pushes and the driver pulls, each under mutex_,
 * so both see a matching pair. The period event is stored under the same lock but signalled
 * outside it.
 */
#include "platform/audio_ring.h"

#include <algorithm>
#include <cstring>

namespace ostrel::media {

AudioRing::AudioRing(const AudioFormat& format, uint32_t capacityFrames)
    : format_(format), capacity_(capacityFrames), frameBytes_(format.frameBytes()),
      ring_(size_t{capacityFrames} * format.frameBytes(), 0) {}

uint32_t AudioRing::queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queued_;
}

uint32_t AudioRing::freeFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return capacity_ - queued_;
}

void AudioRing::push(const uint8_t* data, uint32_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint32_t writeFrame = (readFrame_ + queued_) % capacity_;
  // The copy splits at the end of the buffer. With capacity 480, readFrame_ 400 and 60 queued,
  // writing starts at 460: of 100 frames, 20 go there and 80 to the front.
  const uint32_t first = std::min(frames, capacity_ - writeFrame);
  std::memcpy(&ring_[size_t{writeFrame} * frameBytes_], data, size_t{first} * frameBytes_);
  std::memcpy(ring_.data(), data + size_t{first} * frameBytes_, size_t{frames - first} * frameBytes_);
  queued_ += frames;
}

void AudioRing::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_ = 0;
  readFrame_ = 0;
}

uint32_t AudioRing::pull(uint8_t* out, uint32_t frames) {
  uint32_t taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken = std::min(frames, queued_);
    // Without a buffer the copy is skipped, but the frames still leave the queue below.
    if (out) {
      const uint32_t first = std::min(taken, capacity_ - readFrame_);
      std::memcpy(out, &ring_[size_t{readFrame_} * frameBytes_], size_t{first} * frameBytes_);
      std::memcpy(out + size_t{first} * frameBytes_, ring_.data(), size_t{taken - first} * frameBytes_);
    }
    if (capacity_) readFrame_ = (readFrame_ + taken) % capacity_;
    queued_ -= taken;
  }
  if (out && taken < frames) std::memset(out + size_t{taken} * frameBytes_, 0, size_t{frames - taken} * frameBytes_);
  return taken;
}

void AudioRing::setPeriodEvent(std::shared_ptr<AutoResetEvent> event) {
  std::lock_guard<std::mutex> lock(mutex_);
  event_ = std::move(event);
}

void AudioRing::signalPeriod() {
  std::shared_ptr<AutoResetEvent> event;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    event = event_;
  }
  // The local copy keeps the event alive if setPeriodEvent replaces it meanwhile.
  if (event) event->set();
}

}  // namespace ostrel::media
