// What an MP4 or MOV edit list shows of the video stream. FFmpeg's MOV
// demuxer lists every sample in the index and flags those the edit list
// leaves out (AVINDEX_DISCARD_FRAME; their packets carry
// AV_PKT_FLAG_DISCARD and the decoder drops their pictures): a file cut
// with `-ss 1.5 -c copy` holds the packets from the key frame before the
// cut, and only the pictures from the cut on are the video's.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ostrel::media {

// The pictures the index lists and the edit list shows; -1 when the index
// flags none as left out (every listed picture is shown).
int64_t shownIndexEntries(const AVStream& stream);

// A muxer that does not know the duration of the last picture (variable
// rate, each frame timed by itself) gives its sample none, and ends the edit
// list where that picture starts: the demuxer then leaves out the stream's
// last picture, though the file counts it and every other reader shows it
// (the same clip in Matroska has it). Returns that picture's presentation
// time (stream time base) when the stream's last picture is left out and
// starts exactly at the stream's end, else AV_NOPTS_VALUE. Reads the packets
// from the last key frame on, through a demuxer of its own on `path`, and
// only when the index flags one of its last entries as left out.
int64_t pictureAtEditEnd(const char* path, const AVStream& stream);

}  // namespace ostrel::media
