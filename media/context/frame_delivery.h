// BGRA frame delivery: the one rule by which every decode path writes a
// converted picture into a frame target. One plane, top row first, row pitch
// 4 x the context's targetWidth; outputWidth x outputHeight pixels B, G, R, A
// are written and the rest of each row, and the rows below, stay untouched.
// A is premultiplied into B, G and R (255 for sources without alpha).
#pragma once

#include <cstdint>

#include "context/ffmpeg_ptr.h"
#include "context/tone_map.h"

struct AVFrame;
struct MediaContext;

namespace ostrel::media {

using ::MediaContext;

// Converts `frame` into `destination` (a block of at least targetHeight rows
// of 4 x targetWidth bytes); true when the converter wrote rows. A context
// whose target format is 4:2:0 gets planes instead (planar_delivery.h). Writes
// nothing and returns false when the
// destination or the context's scaler is null, or the target is smaller than
// the output (targetWidth below outputWidth or targetHeight below
// outputHeight). The output is BGRA even when the context's scaler was left
// producing another format, or was built for another source size, by the
// thumbnail path. Not thread-safe per context: callers hold accessMutex, or
// are the one playback consumer. HDR pictures are tone-mapped first
// (tone_map.h), with the delivery converter's mapper.
bool deliverFrame(MediaContext& ctx, const AVFrame& frame, uint8_t* destination);

// Whether the context's target can take outputWidth x outputHeight pixels
// at its row pitch (4 x targetWidth).
bool targetHoldsOutput(const MediaContext& ctx);

// A BGRA converter of one thread, remade when the source changes: the
// playback video thread converts ahead of the clock with one of its own, so
// that it never shares a scaler with a host thread. Its tone mapper takes
// HDR pictures to SDR before they reach the scaler.
struct BgraConverter {
  SwsContextPtr scaler;
  int format = -1, width = 0, height = 0;
  ToneMapper toneMap;
};

// Converts `frame` into `pixels`: outputWidth x outputHeight B, G, R, A
// (premultiplied) at `pitch` bytes a row, with `converter`. False when no
// converter can be made or it wrote nothing.
bool convertToBgra(const MediaContext& ctx, BgraConverter& converter, const AVFrame& frame, uint8_t* pixels,
                   int pitch);

// Copies a picture converted by convertToBgra at a pitch of 4 x outputWidth
// (`bgra`, outputHeight rows) into `destination` by the delivery rule; the
// same checks and result as deliverFrame.
bool deliverConverted(const MediaContext& ctx, const uint8_t* bgra, uint8_t* destination);

}  // namespace ostrel::media
