/*
 * Counts a file's streams by kind in one pass over the demuxer's stream list, after probing has
 * filled in their parameters.
 */
#include "tools/file_streams.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "context/ffmpeg_ptr.h"
#include "context/local_files.h"

namespace ostrel::media {

int32_t countFileStreams(const char* path, FileStreams& streams) {
  // Cleared before the first failure can return, so a reused struct holds zeros, not old counts,
  // beside -2 or -3.
  streams = FileStreams{};
  AVFormatContext* opened = nullptr;
  if (openLocalInput(&opened, path) < 0) return -2;
  FormatContextPtr demuxer(opened);
  if (avformat_find_stream_info(demuxer.get(), nullptr) < 0) return -3;
  for (unsigned i = 0; i < demuxer->nb_streams; ++i) {
    const AVStream& stream = *demuxer->streams[i];
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      if (stream.disposition & AV_DISPOSITION_ATTACHED_PIC)
        ++streams.attachedPictures;
      else
        ++streams.video;
    } else if (stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++streams.audio;
    }
  }
  return 0;
}

}  // namespace ostrel::media
