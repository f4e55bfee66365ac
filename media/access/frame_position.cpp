#include "access/frame_position.h"

namespace ostrel::media {

int64_t targetTimestamp(const MediaContext& ctx, int64_t frameNumber) {
  AVRational rate = ctx.videoStream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = av_d2q(ctx.frameRate > 0.0 ? ctx.frameRate : 30.0, 1 << 20);
  return av_rescale_q(frameNumber, AVRational{rate.den, rate.num}, ctx.videoStream->time_base);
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
