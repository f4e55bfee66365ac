// Which stream of a file is its video, and how evenly its frames are spaced.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ostrel::media {

// The index of the file's best video stream, never an attached picture
// (the cover art of an audio file is one still image, not video; FFmpeg's
// own choice would count it). AVERROR_STREAM_NOT_FOUND when there is none.
int findVideoStream(AVFormatContext* demuxer);

// What a context records for its video stream: the rate frame numbers
// count at (the average rate; else FFmpeg's guess; else 30) and the
// timestamp frame 0 counts from (the stream's start time; 0 when unknown).
AVRational frameCountRate(AVFormatContext* demuxer, AVStream* stream);
int64_t firstFrameTimestamp(const AVStream& stream);

// True when the first frames of the stream with this id (AVStream::id) are
// unevenly spaced: their timestamp steps differ by more than the rounding
// of the time base (one tick) and more than 1 %. Reads the file through a
// demuxer of its own, so the caller's position is untouched; the first
// kFrameSpacingScan video packets decide (a file whose rate changes later is
// not seen). False when the file cannot be read or has too few timestamps.
constexpr int kFrameSpacingScan = 600;
bool hasVariableFrameSpacing(const char* path, int streamId);

}  // namespace ostrel::media
