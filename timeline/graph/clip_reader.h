// The frames of one source clip, read on a thread of its own: it opens the
// file, positions at the clip's in point and decodes a few frames ahead into
// buffers of its own, from the moment it is made, so that a reader made
// before its clip's first frame is due has that frame ready at the cut. The
// compositor asks for the frame each output frame calls for (the picture
// the frame-number rule of common/picture_choice.h chooses for the shot's
// source instant, timeline_frame.h); the reader keeps
// that frame untouched until the next request and reuses the rest. Destroy
// it when the clip is over: the file is closed and its buffers freed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "model/rational.h"

namespace ostrel::host {

class ClipReader {
 public:
  struct Frame {
    const uint8_t* pixels = nullptr;  // B, G, R, A rows of width x 4 bytes
    int width = 0, height = 0;
    double seconds = 0;  // on the readers' time line
    int64_t ticks = 0;   // the same, as the stream's timestamp
  };

  // Frames decoded ahead of the one shown: enough to cover a source at
  // several times the output's rate without a wait per frame.
  static constexpr size_t kAhead = 3;

  // `width` x `height`: the video's size as the media library converts it,
  // when the caller knows it (the timeline's probe); otherwise the reader
  // opens the file once more to learn it, which takes about as long as the
  // opening itself. `endFrame` (when above 0) is one past the clip's last
  // source frame: a source that ends before it, where the file's count did
  // not tell, fails the first request for a frame it lacks.
  ClipReader(std::string path, int64_t firstFrame, int width = 0, int height = 0, int64_t endFrame = -1);
  ~ClipReader();
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  // Waits for the frame an output frame standing for the source instant
  // `instant` (seconds on the readers' time line) and lasting `spacing`
  // seconds of source time shows: the picture nearest the instant among
  // those earlier than it plus half the spacing (common/picture_choice.h),
  // or at `clipStart` (the clip's first output frame) its first frame, the
  // in point's picture. Instants must not go back between calls. Null with
  // `error` when the file cannot be opened or read, or when the source
  // ended before the clip's end frame and the frame asked for is one it
  // lacks ("the source ended early, after N of M frames", as the export of
  // one source says); at the end of the source the last frame stays shown.
  // The frame is valid until the next call or the reader's end.
  const Frame* frameAt(Rational instant, Rational spacing, bool clipStart, std::string& error);

  // Reads from `firstFrame` on again, as a new reader opened there would,
  // keeping the open file, its decoder and the frame buffers. False when
  // the reader cannot go on (its file failed to open or read, or it was
  // started at that same frame, where the library's seek would read on
  // rather than seek): the reader then reads no more, and a new one is
  // opened instead.
  bool restart(int64_t firstFrame);

 private:
  void run();
  bool openSource(std::string& error);
  // Called under mutex_ when the source ended after `delivered` frames,
  // before the clip's end frame.
  void noteShortfall(int64_t delivered, double lastSeconds);

  const std::string path_;
  int64_t firstFrame_;  // changed only while the thread is stopped
  const int64_t endFrame_;
  MediaContext* context_ = nullptr;  // owned by the reader thread until it ends
  int width_ = 0, height_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_: frames decoded (the front is the one shown), the
  // buffers free for the reader thread, whether it reads no more, and why
  // when that is a failure (the file, no first frame, a read error).
  std::deque<Frame> frames_;
  std::vector<uint8_t*> free_;
  bool ended_ = false;
  std::string failure_;
  // When the source ended before endFrame_: the time its first missing
  // frame was due, in the stream's ticks (a request for it fails with
  // shortfall_), else kNoneMissing.
  static constexpr int64_t kNoneMissing = INT64_MAX;
  int64_t missingFrom_ = kNoneMissing;
  std::string shortfall_;
  bool quit_ = false;
  Frame shown_;  // the copy handed out last
  int32_t tickNum_ = 1, tickDen_ = 1;  // the video's time base, set before the first frame

  // Frame buffers, mapped from the system and unmapped with the reader, so
  // that a long timeline's readers, each on its own thread, leave no freed
  // frames behind in the allocator's per-thread pools. Made by the reader
  // thread before its first read.
  struct Mapping {
    void* data = nullptr;
    size_t bytes = 0;
    ~Mapping();
  };
  std::vector<std::unique_ptr<Mapping>> buffers_;
  std::thread thread_;
};

}  // namespace ostrel::host
