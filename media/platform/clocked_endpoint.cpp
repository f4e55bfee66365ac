/*
 * Drains the ring from a thread that wakes about every 10 ms and works out from the steady clock
 * how many frames should have played since the start. Starting and stopping only change state
 * under clockMutex_; the thread itself lives from openDevice to closeDevice. The WAV variant
 * writes a block when the producer queues it, and rewrites the header once the thread has been
 * joined.
 */
#include "platform/clocked_endpoint.h"

#include <cstring>

namespace ostrel::media {
namespace {

// The device period: how often the clock consumes and signals the event.
constexpr std::chrono::milliseconds kPeriod{10};

void putLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 44-byte header of a PCM WAV file holding `dataBytes` of samples.
void wavHeader(uint8_t* h, const WaveFormat& f, uint32_t dataBytes) {
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  putLe32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putLe32(h + 16, 16);
  putLe16(h + 20, kWaveFormatPcm);
  putLe16(h + 22, f.channels);
  putLe32(h + 24, f.samplesPerSec);
  putLe32(h + 28, f.avgBytesPerSec);
  putLe16(h + 32, f.blockAlign);
  putLe16(h + 34, f.bitsPerSample);
  std::memcpy(h + 36, "data", 4);
  putLe32(h + 40, dataBytes);
}

}  // namespace

ClockedEndpoint::~ClockedEndpoint() { closeDevice(); }

HResult ClockedEndpoint::openDevice(const WaveFormat&) {
  clockThread_ = std::thread([this] { runClock(); });
  return kOk;
}

// Runs again from the base destructor after a derived one; by then the thread is no longer
// joinable.
void ClockedEndpoint::closeDevice() {
  {
    std::lock_guard<std::mutex> lock(clockMutex_);
    quit_ = true;
  }
  clockCond_.notify_all();
  if (clockThread_.joinable()) clockThread_.join();
}

// Each start begins a new count, so time spent stopped is not charged as played frames.
void ClockedEndpoint::startDevice() {
  std::lock_guard<std::mutex> lock(clockMutex_);
  running_ = true;
  runStart_ = std::chrono::steady_clock::now();
  consumedSinceStart_ = 0;
}

void ClockedEndpoint::stopDevice() {
  std::lock_guard<std::mutex> lock(clockMutex_);
  running_ = false;
}

// Counting from the start, not adding up periods, keeps late wake-ups and rounding from
// accumulating. 10 ms at 44100 Hz gives 441 frames.
uint64_t ClockedEndpoint::dueSinceStart() const {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - runStart_);
  return static_cast<uint64_t>(elapsed.count()) * format().samplesPerSec / 1000000000u;
}

HResult ClockedEndpoint::GetUnplayedFrames(uint32_t* frames) {
  if (!frames) return kPointer;
  std::lock_guard<std::mutex> lock(clockMutex_);
  uint32_t queued = 0;
  const HResult hr = GetCurrentPadding(&queued);
  if (failed(hr)) return hr;
  // With 1000 frames queued and 4 ms unconsumed at 48 kHz, 192 count as heard and 808 remain.
  const uint64_t heard = running_ ? dueSinceStart() - consumedSinceStart_ : 0;
  *frames = queued > heard ? static_cast<uint32_t>(queued - heard) : 0;
  return kOk;
}

void ClockedEndpoint::runClock() {
  std::unique_lock<std::mutex> lock(clockMutex_);
  while (!quit_) {
    clockCond_.wait_for(lock, kPeriod, [this] { return quit_; });
    if (quit_ || !running_) continue;
    const uint64_t due = dueSinceStart();
    // A device plays on whether or not it was fed: frames it found missing
    // are silence and are not owed later.
    const uint32_t frames = static_cast<uint32_t>(due - consumedSinceStart_);
    consumedSinceStart_ = due;
    consume(nullptr, frames);
    // Released before signalling, so a producer woken by the event does not find clockMutex_ still
    // held here.
    lock.unlock();
    signalPeriod();
    lock.lock();
  }
}

WavEndpoint::~WavEndpoint() {
  closeDevice();
  if (!file_) return;
  uint8_t header[44];
  // Capped so that the header's 36 + bytes still fits 32 bits: 0xFFFFFFD0 + 36 = 0xFFFFFFF4.
  const uint32_t bytes = dataBytes_ > 0xFFFFFFD0u ? 0xFFFFFFD0u : static_cast<uint32_t>(dataBytes_);
  wavHeader(header, format(), bytes);
  if (std::fseek(file_, 0, SEEK_SET) == 0) std::fwrite(header, 1, sizeof header, file_);
  std::fclose(file_);
}

HResult WavEndpoint::openDevice(const WaveFormat& format) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) return kAudEndpointCreateFailed;
  uint8_t header[44];
  // Reserves the 44 bytes ahead of the samples; the destructor overwrites them with the final
  // sizes.
  wavHeader(header, format, 0);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
    std::fclose(file_);
    file_ = nullptr;
    return kAudEndpointCreateFailed;
  }
  return ClockedEndpoint::openDevice(format);
}

// Runs on the thread that calls ReleaseBuffer. Frames later discarded by Reset are therefore in
// the file, and silence played for missing frames is not.
void WavEndpoint::onBlockQueued(const uint8_t* data, uint32_t frames) {
  const size_t bytes = size_t{frames} * format().blockAlign;
  if (file_ && std::fwrite(data, 1, bytes, file_) == bytes) dataBytes_ += bytes;
}

}  // namespace ostrel::media
