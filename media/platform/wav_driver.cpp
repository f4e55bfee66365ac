#include "platform/wav_driver.h"

#include <cstring>

namespace ostrel::media {
namespace {

void putLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void putLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 44-byte header of a PCM WAV file holding `dataBytes` of samples.
void wavHeader(uint8_t* h, const AudioFormat& f, uint32_t dataBytes) {
  constexpr uint16_t kPcm = 1;
  std::memcpy(h, "RIFF", 4);
  putLe32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putLe32(h + 16, 16);
  putLe16(h + 20, kPcm);
  putLe16(h + 22, f.channels);
  putLe32(h + 24, f.sampleRate);
  putLe32(h + 28, f.frameBytes() * f.sampleRate);
  putLe16(h + 32, static_cast<uint16_t>(f.frameBytes()));
  putLe16(h + 34, static_cast<uint16_t>(f.frameBytes() / f.channels * 8));
  std::memcpy(h + 36, "data", 4);
  putLe32(h + 40, dataBytes);
}

}  // namespace

WavDriver::~WavDriver() {
  stopClock();
  if (!file_) return;
  uint8_t header[44];
  const uint32_t bytes = dataBytes_ > 0xFFFFFFD0u ? 0xFFFFFFD0u : static_cast<uint32_t>(dataBytes_);
  wavHeader(header, format_, bytes);
  if (std::fseek(file_, 0, SEEK_SET) == 0) std::fwrite(header, 1, sizeof header, file_);
  std::fclose(file_);
}

AudioResult WavDriver::open(AudioRing& ring) {
  format_ = ring.format();
  file_ = std::fopen(path_.c_str(), "wb");
  if (!file_) return AudioResult::DeviceFailed;
  uint8_t header[44];
  wavHeader(header, format_, 0);
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) {
    std::fclose(file_);
    file_ = nullptr;
    return AudioResult::DeviceFailed;
  }
  return ClockDriver::open(ring);
}

void WavDriver::written(const uint8_t* data, uint32_t frames) {
  const size_t bytes = size_t{frames} * format_.frameBytes();
  if (file_ && std::fwrite(data, 1, bytes, file_) == bytes) dataBytes_ += bytes;
}

}  // namespace ostrel::media
