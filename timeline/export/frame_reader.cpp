#include "export/frame_reader.h"

namespace ostrel::host {

FrameReader::FrameReader(MediaContext* context, int64_t firstFrame)
    : context_(context), firstFrame_(firstFrame), thread_(&FrameReader::run, this) {}

FrameReader::~FrameReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool FrameReader::waitForFrame() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return haveFrame_ || ended_; });
  return haveFrame_;
}

double FrameReader::seconds() {
  std::lock_guard<std::mutex> lock(mutex_);
  return seconds_;
}

int32_t FrameReader::endResult() {
  std::lock_guard<std::mutex> lock(mutex_);
  return endResult_;
}

void FrameReader::readNext(void* pixels) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    haveFrame_ = false;
    wantFrame_ = true;
    target_ = pixels;
  }
  changed_.notify_all();
}

void FrameReader::run() {
  bool first = true;
  void* writing = nullptr;  // the target last set on the context
  for (;;) {
    void* target;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return wantFrame_ || quit_; });
      if (quit_) return;
      wantFrame_ = false;
      target = target_;
    }
    if (target && target != writing) {
      SetVideoTargetPointer(context_, target);
      writing = target;
    }
    double seconds = 0;
    int32_t rc;
    if (first) {
      // 0: the first frame lies further from its key frame than one call
      // reads; the seek is kept, so each call reads on towards it.
      do {
        rc = ExportSeek(context_, firstFrame_, 0, 0, &seconds);
      } while (rc == 0);
      first = false;
    } else {
      // 0: a packet of another stream, or no frame yet; keep reading.
      do {
        rc = GetNextFrameSequential(context_, 0, 0, &seconds);
      } while (rc == 0);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (rc == 1) {
        haveFrame_ = true;
        seconds_ = seconds;
      } else {
        ended_ = true;
        endResult_ = rc;
      }
    }
    changed_.notify_all();
    if (rc != 1) return;
  }
}

}  // namespace ostrel::host
