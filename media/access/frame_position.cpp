#include "access/frame_position.h"

#include <algorithm>

namespace ostrel::media {

// What muxers lose to rounding: MPEG-TS muxers that truncate to 90 kHz
// ticks put a frame one tick early; some variable-rate muxers write each
// frame 0.02-0.2 ms before its slot.
int64_t roundingTolerance(const MediaContext& ctx) {
  const AVRational tb = ctx.videoStream->time_base;
  if (tb.num <= 0 || tb.den <= 0) return 0;
  const int64_t halfMillisecond = av_rescale_q_rnd(500, AVRational{1, 1000000}, tb, AV_ROUND_DOWN);
  const AVRational rate = ctx.frameCountRate;
  const int64_t frame = av_rescale_q(1, AVRational{rate.den, rate.num}, tb);
  return std::max<int64_t>(0, std::min(std::max<int64_t>(1, halfMillisecond), (frame - 1) / 2));
}

int64_t targetTimestamp(const MediaContext& ctx, int64_t frameNumber) {
  const AVRational rate = ctx.frameCountRate;
  const int64_t offset = av_rescale_q(frameNumber, AVRational{rate.den, rate.num}, ctx.videoStream->time_base);
  // Saturates: a frame number far outside any file lands beyond its ends
  // rather than wrapping around.
  int64_t target = 0;
  if (__builtin_add_overflow(ctx.videoStartTimestamp, offset, &target)) return offset < 0 ? INT64_MIN : INT64_MAX;
  if (__builtin_sub_overflow(target, roundingTolerance(ctx), &target)) return INT64_MIN;
  return target;
}

bool reachesTarget(const AVFrame& frame, int64_t target) {
  return frame.best_effort_timestamp != AV_NOPTS_VALUE && frame.best_effort_timestamp >= target;
}

void placeUntimedFrame(MediaContext& ctx, AVFrame& frame) {
  if (frame.best_effort_timestamp == AV_NOPTS_VALUE) {
    if (ctx.accessFrameEnd == AV_NOPTS_VALUE) return;
    frame.best_effort_timestamp = ctx.accessFrameEnd;
  }
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
  int64_t duration = frame.duration;
#else
  int64_t duration = frame.pkt_duration;
#endif
  if (duration <= 0) {
    const AVRational rate = ctx.frameCountRate;
    duration = rate.num > 0 ? av_rescale_q(1, AVRational{rate.den, rate.num}, ctx.videoStream->time_base) : 0;
  }
  if (__builtin_add_overflow(frame.best_effort_timestamp, duration, &ctx.accessFrameEnd))
    ctx.accessFrameEnd = AV_NOPTS_VALUE;
}

double frameSeconds(const MediaContext& ctx, const AVFrame& frame) {
  const AVRational tb = ctx.videoStream->time_base;
  if (tb.num == 0) return 0.0;
  return static_cast<double>(frame.best_effort_timestamp) * tb.num / tb.den;
}

}  // namespace ostrel::media
