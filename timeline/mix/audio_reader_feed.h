// Sound feeds from the media library's audio reader: any file with sound
// (MP3, AAC, WAV, FLAC, Opus, the sound of a video file) as float stereo
// 48 kHz on the file's own time line, positioned to the sample.
#pragma once

#include <cstdint>
#include <string>

#include "mix/sound_feed.h"

namespace ostrel::host {

// Opens feeds through OpenAudioReader.
FeedOpener audioReaderFeeds();

// Where the sound of the file at `path` ends, in samples at 48 kHz on its
// time line. False with `error` when it has no sound or cannot be read.
bool soundEndOf(const std::string& path, int64_t& endSample, std::string& error);

}  // namespace ostrel::host
