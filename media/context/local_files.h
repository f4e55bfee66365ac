// Opening the host's media paths as local files only. FFmpeg reads a path as
// a URL, so a string like "concat:a|b", "pipe:0" or "tcp://..." would reach
// other files, descriptors or the network, and a playlist inside a file could
// pull in more; the host always names files. Every open goes through here
// with FFmpeg's protocol whitelist set to plain files.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace ostrel::media {

// avformat_open_input for a local file; FFmpeg's status (0 or negative).
int openLocalInput(AVFormatContext** demuxer, const char* path);

// avio_open2 for writing a local file; FFmpeg's status.
int openLocalOutput(AVIOContext** output, const char* path);

}  // namespace ostrel::media
