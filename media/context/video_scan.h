// What the video stream's packets tell when the container does not: whether
// its frames are evenly spaced, and where and after how many frames it ends.
// Read through a demuxer of its own at open, so the context's position is
// untouched; packets only, nothing is decoded.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ostrel::media {

// The first this many timed video packets decide whether the spacing is
// even (a file whose rate changes later is not seen).
constexpr int kFrameSpacingScan = 600;
// A scan to the end stops after this many packets of all streams (about an
// hour of video with its sound); the counts then come from what the
// container states.
constexpr int kVideoScanPackets = 400000;

struct VideoScan {
  bool variable = false;                    // the first frames are unevenly spaced
  int64_t frames = -1;                      // video packets to the end; -1 when not read to the end
  int64_t firstTimestamp = AV_NOPTS_VALUE;  // the earliest presentation time read
  int64_t endTimestamp = AV_NOPTS_VALUE;    // the latest presentation time + duration read
};

enum class ScanLength {
  Window,             // the first kFrameSpacingScan timed video packets
  WholeWhenVariable,  // to the end when those are unevenly spaced
  Whole,              // to the end
};

// Scans the video stream at `streamIndex` of the file at `path` (a demuxer
// numbers a file's streams the same way each time it opens it; their
// AVStream::id is no key, Matroska leaves it 0 on every track, so a second
// video track would be counted with the first). Everything unknown when the
// file cannot be read.
VideoScan scanVideo(const char* path, int streamIndex, ScanLength length);

// Whether presentation times (in any order, repeats allowed) are unevenly
// spaced: a step between neighbours that is no whole number of the shortest
// step within a tick per frame, or more missing steps than the `untimed`
// packets (those without a time, as MPEG program streams leave most) can
// fill. When the times are a window of a longer stream read in decoding
// order (`complete` false), the latest few are left out: the frames that
// reorder before them were not read yet.
bool unevenlySpaced(std::vector<int64_t> times, int64_t untimed, bool complete);

}  // namespace ostrel::media
