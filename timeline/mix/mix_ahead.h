// A sound worked out ahead of the one who plays it: a thread of its own
// pulls the source block by block into a bounded queue, and pull() drains
// it. The export runs a timeline's mixer so, so that its writer finds the
// sound of frame k ready when frame k is; the mixer runs each piece's
// time-stretcher so. The samples and their order are exactly the
// source's: the same pulls in the same order, only earlier and on another
// thread. The source is only ever called from one thread at a time: the
// mixing thread while it runs, and pull() itself once the thread has
// stopped at `end` (for samples past it).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::host {

class MixAhead {
 public:
  // Writes the next `frames` stereo frames into `out`; false with `error`.
  using Source = std::function<bool(float* out, int64_t frames, std::string& error)>;

  // A second of sound at 48 kHz ahead at most, mixed in blocks of 1024.
  static constexpr int64_t kDepth = 48000;
  static constexpr int64_t kBlock = 1024;

  // Starts mixing `source` from its position up to `end` frames on (the
  // length of the export's sound), at most `depth` frames ahead of pull().
  MixAhead(Source source, int64_t end, int64_t depth = kDepth, int64_t block = kBlock);
  // Stops the thread, dropping what it had mixed ahead.
  ~MixAhead();
  MixAhead(const MixAhead&) = delete;
  MixAhead& operator=(const MixAhead&) = delete;

  // The next `frames` frames, waiting for the thread when they are not yet
  // mixed. False with the source's error once the samples before the failed
  // block are given.
  bool pull(float* out, int64_t frames, std::string& error);

 private:
  void run();

  Source source_;
  const int64_t end_, block_;
  std::mutex mutex_;
  std::condition_variable mixed_, drained_;
  std::vector<float> ring_;  // interleaved stereo, capacity frames
  int64_t capacity_;
  int64_t head_ = 0;    // frames taken by pull() in all
  int64_t tail_ = 0;    // frames put by the thread in all
  bool done_ = false;   // the thread has stopped (at end_ or on an error)
  bool failed_ = false;
  bool quit_ = false;
  std::string error_;
  std::thread thread_;
};

}  // namespace ostrel::host
