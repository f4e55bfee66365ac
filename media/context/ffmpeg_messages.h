// FFmpeg's own reason for a failure: the last error line it logged on the
// calling thread (its console output is switched off, see ffmpeg_quiet.cpp).
#pragma once

#include <string>

namespace ostrel::media {

// Clears the kept line before a step whose failure is to be explained.
void forgetFfmpegError();

// The last error line logged on this thread since forgetFfmpegError, or "".
std::string lastFfmpegError();

}  // namespace ostrel::media
