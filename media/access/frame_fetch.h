// Random-access frame fetch: seek to the key frame at or before a frame
// number's instant, decode forward to the picture the number shows
// (common/picture_choice.h), and convert that one. A fetch ahead of the last one decodes on from where that one left the
// decoder when a seek would land no nearer; either way, fetching the same
// number gives the same picture. Frame numbers and times as the sequential
// readers count them (access/frame_position.h).
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

// Into the frame target captured at open. 0 delivered; 1 the file ended
// first; -1 null context, no decoder or scaler, failed seek, or the
// search's bound (access/target_seek.h) used up without a frame.
int32_t getFrameAt(MediaContext* ctx, int64_t frameNumber, double* outSeconds);

// Into the caller's buffer, tightly packed at the context's output size and
// format (BGRA, or BGR when the source has no alpha and the scaler was
// rebuilt). 0, 1, -1 (also a null buffer), -2 seek failed, -3 buffer too small (nothing written),
// -4 no image size, -5 allocation failed, -21 the bound used
// up without an image.
int32_t getFrameAtSamune(MediaContext* ctx, int64_t frameNumber, uint8_t* buffer,
                         int32_t bufferBytes, double* outSeconds);

}  // namespace ostrel::media
