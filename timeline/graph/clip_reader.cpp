#include "graph/clip_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <sys/mman.h>

#include "common/picture_choice.h"
#include "io/media_file.h"

namespace ostrel::host {
namespace {

// The frame target index the readers' contexts capture their first buffer
// from. A context copies the target when it opens, so one index serves
// every reader, each setting it and opening under kTargetMutex. The export
// of one source uses the low slots.
constexpr int32_t kReaderTarget = 31;
std::mutex kTargetMutex;

// Decoding calls that return 0 (a packet of another stream, a frame not yet
// reached) are repeated; a file that never delivers within this many is
// treated as unreadable rather than waited on without end.
constexpr int kMostEmptyCalls = 100000;

}  // namespace

ClipReader::Mapping::~Mapping() {
  if (data) munmap(data, bytes);
}

ClipReader::ClipReader(std::string path, int64_t firstFrame, int width, int height, int64_t endFrame)
    : path_(std::move(path)), firstFrame_(firstFrame), endFrame_(endFrame), width_(width), height_(height),
      thread_(&ClipReader::run, this) {}

ClipReader::~ClipReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (context_) CloseMedia(context_);
}

bool ClipReader::restart(int64_t firstFrame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (!context_ || !failure_.empty() || firstFrame == firstFrame_) return false;
  frames_.clear();
  free_.clear();
  ended_ = false;
  missingFrom_ = kNoneMissing;
  shortfall_.clear();
  quit_ = false;
  shown_ = Frame{};
  firstFrame_ = firstFrame;
  thread_ = std::thread(&ClipReader::run, this);
  return true;
}

bool ClipReader::openSource(std::string& error) {
  if (width_ <= 0 || height_ <= 0) {
    MediaFile probe;
    if (!probe.open(path_, 1, -1, error)) return false;
    const VideoInfo info = probe.info();
    probe.close();
    if (info.width <= 0 || info.height <= 0) {
      error = path_ + ": the video has no usable size";
      return false;
    }
    width_ = info.width;
    height_ = info.height;
  }
  const size_t bytes = static_cast<size_t>(width_) * height_ * 4;
  for (size_t i = 0; i < kAhead + 1; ++i) {
    auto& mapping = buffers_.emplace_back(std::make_unique<Mapping>());
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED) {
      error = path_ + ": no memory for its frames";
      return false;
    }
    mapping->data = data;
    mapping->bytes = bytes;
  }
  std::lock_guard<std::mutex> lock(kTargetMutex);
  SetGlobalVideoTargetPointer(kReaderTarget, buffers_[0]->data, width_, height_);
  const int32_t rc = openMediaFile(path_.c_str(), &context_, 1, kReaderTarget);
  SetGlobalVideoTargetPointer(kReaderTarget, nullptr, 0, 0);
  if (rc != 0) {
    context_ = nullptr;
    error = path_ + ": " + openMediaError(path_, rc) + " (code " + std::to_string(rc) + ")";
    return false;
  }
  // The buffers are as large as the size given: a file that changed since
  // it was looked at would be left unwritten by the library; say why.
  int32_t width = 0, height = 0, bytesPerPixel = 0;
  int64_t frameCount = 0;
  double fps = 0;
  GetVideoInfo(context_, &width, &height, &bytesPerPixel, &fps, &frameCount);
  if (width != width_ || height != height_) {
    error = path_ + ": the video is " + std::to_string(width) + "x" + std::to_string(height) + ", not " +
            std::to_string(width_) + "x" + std::to_string(height_) + " as when it was looked at";
    return false;
  }
  return true;
}

void ClipReader::run() {
  std::string error;
  if (!context_ && !openSource(error)) {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    failure_ = error;
    changed_.notify_all();
    return;
  }
  int32_t tickNum = 1, tickDen = 1;
  GetVideoTimeBase(context_, &tickNum, &tickDen, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tickNum > 0 && tickDen > 0) {
      tickNum_ = tickNum;
      tickDen_ = tickDen;
    }
    for (auto& b : buffers_) free_.push_back(static_cast<uint8_t*>(b->data));
  }
  bool first = true;
  int64_t delivered = 0;
  double lastSeconds = 0;
  for (;;) {
    uint8_t* target;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return quit_ || !free_.empty(); });
      if (quit_) return;
      target = free_.back();
      free_.pop_back();
    }
    SetVideoTargetPointer(context_, target);
    double seconds = 0;
    int32_t rc = 0;
    for (int calls = 0; rc == 0 && calls < kMostEmptyCalls; ++calls)
      rc = first ? ExportSeek(context_, firstFrame_, 0, 0, &seconds) : GetNextFrameSequential(context_, 0, 0, &seconds);
    std::lock_guard<std::mutex> lock(mutex_);
    if (rc != 1) {
      // The end of the source is the clip's end; before the first frame, or
      // as a read error, it is a failure the compositor reports.
      free_.push_back(target);
      ended_ = true;
      if (first) failure_ = path_ + ": no frame at frame " + std::to_string(firstFrame_);
      else if (rc != 2) failure_ = path_ + ": the video cannot be read on (code " + std::to_string(rc) + ")";
      else if (endFrame_ > 0 && firstFrame_ + delivered < endFrame_) noteShortfall(delivered, lastSeconds);
      changed_.notify_all();
      return;
    }
    first = false;
    ++delivered;
    lastSeconds = seconds;
    frames_.push_back({target, width_, height_, seconds, std::llround(seconds * tickDen_ / tickNum_)});
    changed_.notify_all();
  }
}

void ClipReader::noteShortfall(int64_t delivered, double lastSeconds) {
  double due = 0;
  if (GetFrameTime(context_, firstFrame_ + delivered, &due) != 0) return;
  missingFrom_ = std::llround(due * tickDen_ / tickNum_);
  char last[32];
  std::snprintf(last, sizeof last, "%.3f", lastSeconds);
  shortfall_ = path_ + ": the source ended early, after " + std::to_string(delivered) + " of " +
               std::to_string(endFrame_ - firstFrame_) + " frames (its last frame at " + last + " s)";
}

const ClipReader::Frame* ClipReader::frameAt(Rational instant, Rational spacing, bool clipStart, std::string& error) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // In ticks of the stream, known once the file is open.
    const FrameInstant frame = instantInTicks(instant.num, instant.den, spacing.num, spacing.den, tickNum_, tickDen_);
    // The shown frame gives way to the next one once that one is due.
    while (!clipStart && frames_.size() >= 2 && showsNext(frame, frames_[0].ticks, frames_[1].ticks)) {
      free_.push_back(const_cast<uint8_t*>(frames_.front().pixels));
      frames_.pop_front();
      changed_.notify_all();
    }
    if (!failure_.empty()) {
      error = failure_;
      return nullptr;
    }
    // A frame past the source's end is due (the first one it lacks would
    // replace its last): the clip cannot be shown whole.
    if (ended_ && missingFrom_ != kNoneMissing && frames_.size() == 1 &&
        pastEnd(frame, frames_.front().ticks, missingFrom_)) {
      error = shortfall_;
      return nullptr;
    }
    // Settled when the next frame is known not to be due yet, or the
    // source has no more.
    if (!frames_.empty() && (frames_.size() >= 2 || ended_ || clipStart)) break;
    changed_.wait(lock);
  }
  shown_ = frames_.front();
  return &shown_;
}

}  // namespace ostrel::host
