// The audio converter of a context: decoded audio of any layout, format and
// rate to interleaved signed 16-bit at the context's output rate and
// channel count.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

// The channel mask of a layout; 0 for a layout that is not a native mask.
uint64_t channelLayoutMask(const AVChannelLayout& layout);

// A ready resampler from the given input to the context's output, or null
// when FFmpeg refuses it. A layout without a channel order is taken as the
// default layout of its channel count.
SwrContextPtr makeResampler(const MediaContext& ctx, const AVChannelLayout& inputLayout,
                            AVSampleFormat inputFormat, int inputRate);

}  // namespace ostrel::media
