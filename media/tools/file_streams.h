// What streams a file holds, for a host that must say why a file cannot be
// used: a file without video, a sound file whose only picture is its cover.
#pragma once

#include <cstdint>

namespace ostrel::media {

struct FileStreams {
  int32_t video = 0;             // video streams that are not attached pictures
  int32_t attachedPictures = 0;  // stills attached to the file (cover art)
  int32_t audio = 0;
};

// 0 with the counts; -2 the file cannot be opened as media; -3 its stream
// information cannot be read. Opens a demuxer of its own; decodes nothing.
int32_t countFileStreams(const char* path, FileStreams& streams);

}  // namespace ostrel::media
