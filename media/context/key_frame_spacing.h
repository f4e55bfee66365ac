// How far apart the video's key frames are, as the file's index lists them.
// A fetch or a scrub decodes from the key frame at or before its target, so
// the largest gap bounds what one costs.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ostrel::media {

struct KeyFrameSpacing {
  bool known = false;         // false: the index lists no key frame of the stream
  int64_t keyFrames = 0;      // key frames in the index
  int64_t largestGap = 0;     // frames from a key frame to the next (or to the end), the largest
  double averageGap = 0.0;    // frames per key frame over the indexed stream
};

// Reads the index FFmpeg built at open (no packet is read, nothing is
// decoded). A container that indexes every sample (MP4, MOV: what phones
// and cameras write) gives exact frame counts. Formats without an index
// (MPEG-TS, raw streams) and those that list key frames alone (Matroska,
// whose cues are read only at a seek) stay unknown.
KeyFrameSpacing readKeyFrameSpacing(AVStream* stream);

}  // namespace ostrel::media
