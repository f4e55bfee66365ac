// Export reading: position with exportSeek, then step with nextFrameSequential
// (or move ahead with frameFastForward). Results as the exports document:
// 1 delivered, 0 nothing this time, 2 end of stream, negative codes below.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

inline constexpr int32_t kReadNothing = 0;
inline constexpr int32_t kReadDelivered = 1;
inline constexpr int32_t kReadEnd = 2;
inline constexpr int32_t kReadInvalid = -1;
inline constexpr int32_t kReadNoRows = -4;
inline constexpr int32_t kReadNoMemory = -5;
inline constexpr int32_t kReadSeekFailed = -20;

int32_t exportSeek(MediaContext& ctx, int64_t frameNumber, double* outSeconds);
int32_t nextFrameSequential(MediaContext& ctx, double* outSeconds);
int32_t frameFastForward(MediaContext& ctx, int64_t frameNumber, double* outSeconds);

}  // namespace ostrel::media
