// Proxy files: the video stream of a media file at half size, every frame an
// intra frame, 4:2:0, in a MOV container, with the encoder the caller names.
// A stand-alone job that shares nothing with a media context.
#pragma once

#include <cstdint>

namespace ostrel::media {

// Transcodes inputPath into outputPath, logging every stage. Returns 0, or -1
// with the failure message copied (truncated) into errorBuffer when that is
// non-null with a positive size. The paths and encoderName must not be null.
int32_t createProxyFile(const char* inputPath, const char* outputPath, const char* encoderName,
                        int32_t bitrateKbps, char* errorBuffer, int32_t errorBufferSize);

}  // namespace ostrel::media
