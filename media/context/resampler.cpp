/*
 * Builds a context's swresample converter and reduces channel layouts to masks. makeResampler
 * works on its own copies of both layouts and releases them before it checks the outcome.
 */
#include "context/resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace ostrel::media {

uint64_t channelLayoutMask(const AVChannelLayout& layout) {
  return layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
}

SwrContextPtr makeResampler(const MediaContext& ctx, const AVChannelLayout& inputLayout,
                            AVSampleFormat inputFormat, int inputRate) {
  AVChannelLayout in{};
  if (inputLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
    // A default layout needs at least one channel.
    if (inputLayout.nb_channels <= 0) return nullptr;
    av_channel_layout_default(&in, inputLayout.nb_channels);
  } else if (av_channel_layout_copy(&in, &inputLayout) < 0) {
    return nullptr;
  }
  AVChannelLayout out{};
  av_channel_layout_default(&out, ctx.outputChannels);
  SwrContext* raw = nullptr;
  const int status = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, ctx.outputSampleRate, &in,
                                         inputFormat, inputRate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  SwrContextPtr resampler(raw);
  // The pointer already owns whatever was allocated, so a converter that swr_init refuses is freed
  // on this return.
  if (status < 0 || !resampler || swr_init(resampler.get()) < 0) return nullptr;
  return resampler;
}

}  // namespace ostrel::media
