// Reads the source's frames in order on a thread of its own, one frame ahead
// of the composition: while the render thread composes frame n from the
// slot's texture, frame n + 1 is decoded into the slot's memory. The render
// thread hands a frame to the texture (SwapSlotMemory) only between two
// reads, so the decoder never writes the slot while it changes hands.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <ostrel/media.h>

namespace ostrel::host {

class FrameReader {
 public:
  // Positions at `firstFrame` (ExportSeek) and starts reading ahead.
  FrameReader(MediaContext* context, int64_t firstFrame);
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Waits for the frame being read. True when it is in the slot's memory;
  // false at the end of the source or on a read error. After true, the
  // caller uploads the slot and then calls readNext().
  bool waitForFrame();
  // The time of the frame in the slot (the readers' seconds), after
  // waitForFrame returned true.
  double seconds();
  // After waitForFrame returned false: the reader's last result, 2 when the
  // source ended, a negative code when reading failed.
  int32_t endResult();
  // Lets the reader decode the following frame into the slot's memory at
  // `pixels` (where the slot's memory now lies).
  void readNext(void* pixels);

 private:
  void run();

  MediaContext* context_;
  int64_t firstFrame_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  bool wantFrame_ = true;   // the render thread asked for a frame
  bool haveFrame_ = false;  // a frame sits in the slot, not yet uploaded
  bool ended_ = false;
  int32_t endResult_ = 0;
  double seconds_ = 0;  // of the frame in the slot
  void* target_ = nullptr;  // where the next frame goes; null: where the context writes now
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace ostrel::host
