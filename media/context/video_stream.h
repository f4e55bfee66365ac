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
// timestamp frame 0 counts from: the stream's start time (0 when unknown),
// in AVI after the decoder's reordering delay. AVI stores no presentation
// times for reference frames, so a decoder that holds pictures back for
// B-frames stamps each picture with the decoding time of the packet that
// pushed it out: the first picture comes out at the start plus that many
// frames (MPEG-4 Part 2 with B-frames one, H.264 with a B-pyramid two), and
// every later one as far behind.
AVRational frameCountRate(AVFormatContext* demuxer, AVStream* stream);
int64_t firstFrameTimestamp(AVFormatContext* demuxer, AVStream* stream);

// How the stream's frames meet time, as a context records it at open.
struct VideoTimeline {
  AVRational rate{30, 1};     // the rate frame numbers count at
  int64_t frames = -1;        // the video's own frame count; -1 unknown
  bool variable = false;      // the first frames are unevenly spaced
  // The stream's last picture, which the edit list's end leaves out though
  // it is the video's (edit_list.h), to be shown: its presentation time, or
  // AV_NOPTS_VALUE.
  int64_t keptLastPicture = AV_NOPTS_VALUE;
};

// The count is of the pictures shown: where an MP4's edit list leaves
// some of the listed ones out, those it shows (edit_list.h). The counting
// rate is frameCountRate's, except on a variable-rate stream
// whose real average (its frames over its length, from the index or a scan
// of its packets to the end) differs from it by more than 0.1 %: FFmpeg
// estimates from the first frames, and an MKV of 24 then 30 fps would count
// at 24, leaving its later frames without a number. The spacing is judged
// from the index where it lists every frame (MP4, MOV), else from the first
// packets read through a demuxer of its own on `path` (video_scan.h). An
// MPEG program stream, which states no count and whose length from its last
// timestamps falls short, is counted by its video packets read to the end
// (bounded as the scan is; past the bound the length stands).
VideoTimeline readVideoTimeline(AVFormatContext* demuxer, AVStream* stream, int64_t startTimestamp,
                                const char* path);

}  // namespace ostrel::media
