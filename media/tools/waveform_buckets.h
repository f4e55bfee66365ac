// Cuts a stream of mono samples into buckets of one video frame's worth of
// audio and writes each bucket's peak as a little-endian signed 16-bit value.
#pragma once

#include <cstdint>
#include <cstdio>

namespace ostrel::media {

class WaveformBuckets {
 public:
  // A bucket holds sampleRate x frameRateDen / frameRateNum samples on
  // average; the fractional part carries over from bucket to bucket. The
  // counter runs in units of 1 / frameRateNum samples, so the boundaries are
  // exact however long the file is. All three values must be positive.
  WaveformBuckets(std::FILE* out, int64_t sampleRate, int64_t frameRateNum, int64_t frameRateDen)
      : out_(out), step_(frameRateNum), bucketLength_(sampleRate * frameRateDen) {}

  void add(const int16_t* samples, int count) {
    for (int i = 0; i < count; ++i) {
      addSample(samples[i] < 0 ? -int32_t{samples[i]} : int32_t{samples[i]});
    }
  }

  // `count` silent samples: time the file has no sound for.
  void addSilence(int64_t count) {
    for (; count > 0; --count) addSample(0);
  }

  // Samples taken so far, silence included.
  int64_t samplesAdded() const { return samples_; }

  // The incomplete last bucket counts only when it holds sound.
  void finish() {
    if (peak_ > 0) writePeak();
  }

 private:
  void addSample(int32_t magnitude) {
    if (magnitude > peak_) peak_ = magnitude;
    ++samples_;
    counter_ += step_;
    if (counter_ >= bucketLength_) {
      writePeak();
      counter_ -= bucketLength_;
    }
  }

  void writePeak() {
    // -32768 has no positive 16-bit twin; it reads as full scale, 32767.
    const int32_t value = peak_ > 32767 ? 32767 : peak_;
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xff),
                                    static_cast<unsigned char>(value >> 8)};
    std::fwrite(bytes, 1, 2, out_);
    peak_ = 0;
  }

  std::FILE* out_;
  int64_t step_;
  int64_t bucketLength_;
  int64_t counter_ = 0;
  int64_t samples_ = 0;
  int32_t peak_ = 0;
};

}  // namespace ostrel::media
