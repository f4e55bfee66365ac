// The sample format of an audio device and the results of its calls.
#pragma once

#include <cstdint>

namespace ostrel::media {

enum class SampleFormat { S16, S24, F32 };

// Interleaved samples, channel by channel within a frame.
struct AudioFormat {
  uint32_t sampleRate = 0;  // Hz
  uint16_t channels = 0;
  SampleFormat sample = SampleFormat::S16;

  uint32_t frameBytes() const {
    return channels * (sample == SampleFormat::S16 ? 2u : sample == SampleFormat::S24 ? 3u : 4u);
  }
};

enum class AudioResult {
  Ok,
  Unchanged,          // success, nothing to do (pause while paused)
  InvalidArgument,    // a null event, an invalid driver choice
  Running,            // start while running, flush while running
  NoRoom,             // beginWrite asked for more frames than are free
  OutOfOrder,         // beginWrite with a block out, commitWrite without one
  TooManyFrames,      // commitWrite of more frames than beginWrite asked for
  UnsupportedFormat,  // a format the device would have to convert
  BufferTooLong,      // a queue longer than kMaxBufferMs
  DeviceFailed,       // the driver could not open its device or file
};

inline bool succeeded(AudioResult r) { return r == AudioResult::Ok || r == AudioResult::Unchanged; }

}  // namespace ostrel::media
