// How an opened context's video is shown: display rotation, pixel aspect
// ratio, display size and colour description (the GetVideoDisplayInfo
// export).
#pragma once

#include <cstdint>

#include <ostrel/media.h>

namespace ostrel::media {

// Fills `info` from what the demuxer and decoder knew at open. -1 when
// either pointer is null, else 0.
int32_t getVideoDisplayInfo(const MediaContext* ctx, VideoDisplayInfo* info);

}  // namespace ostrel::media
