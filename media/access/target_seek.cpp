#include "access/target_seek.h"

#include <algorithm>

namespace ostrel::media {

namespace {

// Just before the decoding time of the key frame landed on, then 1, 2, 4, 8
// and 16 seconds before the target: 16 s reach a key frame 300 frames back
// at any rate from 18.75 fps up.
constexpr int kMaxRetries = 6;

}  // namespace

bool TargetSeek::seekTo(int64_t timestamp) {
  if (av_seek_frame(ctx_.formatContext.get(), ctx_.videoStreamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
    return false;
  }
  avcodec_flush_buffers(ctx_.videoDecoder.get());
  state_.watching = true;
  return true;
}

bool TargetSeek::seek() { return seekTo(target_); }

bool TargetSeek::reseekIfPast(const AVFrame& frame) {
  if (!state_.watching || frame.best_effort_timestamp == AV_NOPTS_VALUE) return false;
  state_.watching = false;
  if (frame.best_effort_timestamp <= target_ || state_.retries >= kMaxRetries) return false;
  if (state_.retries == 0 && frame.pkt_dts != AV_NOPTS_VALUE && frame.pkt_dts > INT64_MIN) {
    // Demuxers that seek by decoding timestamps (an MP4 without an edit
    // list) find the key frame before the one landed on just before its
    // decoding time.
    const int64_t from = std::min(target_, frame.pkt_dts) - 1;
    ++state_.retries;
    // A failed seek leaves the demuxer where it was: reading on from there
    // still delivers the first frame at or after the target.
    return seekTo(from);
  }
  return seekFurtherBack();
}

bool TargetSeek::readOnAtEnd(int seeksBeforeDrain) {
  if (seeks() != seeksBeforeDrain) return true;
  if (!state_.watching || state_.retries >= kMaxRetries) return false;
  return seekFurtherBack();
}

bool TargetSeek::seekFurtherBack() {
  // Seeking to a time before the first packet lands on the first packet,
  // so the stream's start needs no special case (a target at the first
  // frame itself can land past it).
  const int64_t back =
      av_rescale_q(int64_t{1} << std::max(0, state_.retries - 1), AVRational{1, 1}, ctx_.videoStream->time_base);
  int64_t from = 0;
  if (__builtin_sub_overflow(target_, back, &from)) return false;
  ++state_.retries;
  return seekTo(from);
}

}  // namespace ostrel::media
