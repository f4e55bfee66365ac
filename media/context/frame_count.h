// How many frames the video stream has: its own count, never the
// container's length (which the sound may stretch, and which counts from the
// container's start rather than the video's).
#pragma once

#include <cstdint>

#include "context/video_scan.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace ostrel::media {

// What the container states, in order: the stream's frame count (MP4, MOV,
// AVI); the frame count Matroska statistics tags state (mkvmerge's
// NUMBER_OF_FRAMES); else the stream's length from its own start time
// (`startTimestamp`, stream time base) times `rate`, rounded to the nearest
// frame: the length FFmpeg found for the stream (MPEG-TS and PS from the
// last timestamps, fragmented MP4), or the end its Matroska DURATION tag
// states. -1 when it states none of these.
int64_t statedFrameCount(AVFormatContext* demuxer, AVStream* stream, AVRational rate, int64_t startTimestamp);

// The stated count; else the end of the last packet that a scan to the end
// read (Matroska and WebM written without an index or a length, as live
// recorders leave them); else the container's end. Never fewer than the
// last key frame the index lists (plus one). -1 when nothing tells.
int64_t videoFrameCount(AVFormatContext* demuxer, AVStream* stream, AVRational rate, int64_t startTimestamp,
                        const VideoScan& scan);

}  // namespace ostrel::media
