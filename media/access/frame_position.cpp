#include "access/frame_position.h"

namespace ostrel::media {

int64_t targetTimestamp(const MediaContext& ctx, int64_t frameNumber) {
  const AVRational rate = ctx.frameCountRate;
  const int64_t offset = av_rescale_q(frameNumber, AVRational{rate.den, rate.num}, ctx.videoStream->time_base);
  // Saturates: a frame number far outside any file lands beyond its ends
  // rather than wrapping around.
  int64_t target = 0;
  if (__builtin_add_overflow(ctx.videoStartTimestamp, offset, &target)) return offset < 0 ? INT64_MIN : INT64_MAX;
  return target;
}

bool reachesTarget(const AVFrame& frame, int64_t target) {
  return frame.best_effort_timestamp != AV_NOPTS_VALUE && frame.best_effort_timestamp >= target;
}

double frameSeconds(const MediaContext& ctx, const AVFrame& frame) {
  const AVRational tb = ctx.videoStream->time_base;
  if (tb.num == 0) return 0.0;
  return static_cast<double>(frame.best_effort_timestamp) * tb.num / tb.den;
}

}  // namespace ostrel::media
