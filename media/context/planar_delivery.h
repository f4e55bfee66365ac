// 4:2:0 frame delivery: a context whose target was set to the pictures' own
// planes gets Y, then Cb, then Cr, outputWidth x outputHeight luma samples
// and half of that in each direction for chroma, back to back from the start
// of the target, limited range in the context's planar matrix. A decoded
// 8-bit 4:2:0 picture of that size, range and matrix is copied row by row,
// one of the other matrix (BT.709 for BT.601, or back) re-expressed in it;
// any other frame (a stream that changed on the way: size, format, range)
// is converted into the same planes by swscale, nearest-neighbour as the
// BGRA conversion.
#pragma once

#include <cstdint>

#include "context/ffmpeg_ptr.h"

struct AVFrame;
struct MediaContext;

namespace ostrel::media {

using ::MediaContext;

// What the frame-access paths write into a context's target.
enum class TargetFormat : int32_t { Bgra = 0, Yuv420p = 1 };

// A converter into the planes, remade when its source changes.
struct PlanarScaler {
  SwsContextPtr scaler;
  int format = -1, width = 0, height = 0;
};

// The converter and the padded planes for frames that cannot be copied.
struct PlanarConverter {
  PlanarScaler scaler;
  FramePtr planes;  // outputWidth x outputHeight 4:2:0
};

// Sets the context's target format (SetVideoTargetFormat): 0 set, -1 null
// context, -2 unknown format, -3 the pictures cannot be delivered as 4:2:0
// planes (nothing changed). *matrix, when set to 4:2:0, may ask for the
// planes' matrix (H.273 1 or 6; 0 the pictures' own) and receives the one
// they are in. Takes accessMutex.
int32_t setTargetFormat(MediaContext* ctx, int32_t format, int32_t* matrix);

// Writes `frame` into `destination` as 4:2:0 planes; the same checks and
// result as deliverFrame. Not thread-safe per context: callers hold
// accessMutex.
bool deliverPlanes(MediaContext& ctx, const AVFrame& frame, uint8_t* destination);

}  // namespace ostrel::media
