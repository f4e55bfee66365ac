#include "access/target_seek.h"

namespace ostrel::media {

namespace {

constexpr int kMaxRetries = 4;  // 1, 2, 4 and 8 seconds before the target

}  // namespace

bool TargetSeek::seekTo(int64_t timestamp) {
  if (av_seek_frame(ctx_.formatContext.get(), ctx_.videoStreamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  avcodec_flush_buffers(ctx_.videoDecoder.get());
  watching_ = true;
  return true;
}

bool TargetSeek::seek() { return seekTo(target_); }

bool TargetSeek::reseekIfPast(const AVFrame& frame) {
  if (!watching_ || frame.best_effort_timestamp == AV_NOPTS_VALUE) return false;
  watching_ = false;
  if (frame.best_effort_timestamp <= target_ || retries_ >= kMaxRetries) return false;
  // Seeking to a time before the first packet lands on the first packet, so
  // the stream's start needs no special case (a target at the first frame
  // itself can land past it).
  const int64_t back = av_rescale_q(int64_t{1} << retries_, AVRational{1, 1}, ctx_.videoStream->time_base);
  int64_t from = 0;
  if (__builtin_sub_overflow(target_, back, &from)) return false;
  ++retries_;
  // A failed seek leaves the demuxer where it was: reading on from there
  // still delivers the first frame at or after the target.
  return seekTo(from);
}

}  // namespace ostrel::media
