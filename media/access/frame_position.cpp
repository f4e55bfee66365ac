/*
 * Keeps instants as exact 128-bit fractions, so rounding to a tick waits until a seek timestamp is
 * needed. An untimed frame is placed by ctx.accessFrameEnd, which the call for the frame before it
 * left, so frames must come in the decoder's output order.
 */
#include "access/frame_position.h"

#include <algorithm>

namespace ostrel::media {

FrameInstant frameInstant(const MediaContext& ctx, int64_t frameNumber) {
  // Number n's time in ticks: start + n x (rate.den / rate.num) / time base,
  // over the denominator rate.num x tb.num.
  const AVRational rate = ctx.frameCountRate, tb = ctx.videoStream->time_base;
  FrameInstant instant;
  // At rate 30/1 and time base 1/90000, den is 30 and spacing 90000: 3000 ticks a frame.
  instant.den = static_cast<__int128>(rate.num) * tb.num;
  instant.spacing = static_cast<__int128>(rate.den) * tb.den;
  if (instant.den <= 0 || instant.spacing <= 0) instant = FrameInstant{};
  instant.at = static_cast<__int128>(ctx.videoStartTimestamp) * instant.den + frameNumber * instant.spacing;
  return instant;
}

int64_t seekTimestamp(const FrameInstant& instant) {
  __int128 floor = instant.at / instant.den;
  // Division truncates toward zero, so a negative instant with a remainder goes one lower: -7/2
  // gives -4, not -3.
  if (instant.at % instant.den != 0 && instant.at < 0) --floor;
  if (floor > INT64_MAX) return INT64_MAX;
  if (floor < INT64_MIN) return INT64_MIN;
  return static_cast<int64_t>(floor);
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
  // On overflow the end becomes unknown, and a following untimed frame stays untimed.
  if (__builtin_add_overflow(frame.best_effort_timestamp, duration, &ctx.accessFrameEnd))
    ctx.accessFrameEnd = AV_NOPTS_VALUE;
}

double frameSeconds(const MediaContext& ctx, const AVFrame& frame) {
  const AVRational tb = ctx.videoStream->time_base;
  if (tb.num == 0) return 0.0;
  return static_cast<double>(frame.best_effort_timestamp) * tb.num / tb.den;
}

}  // namespace ostrel::media
