// Opening a media file into a MediaContext, and what the host may ask of an
// opened one. Results are the codes of the OpenMedia and GetVideoInfo exports.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

// Finds the best stream of `type` and opens a decoder for it (no options,
// no hardware; a video decoder decodes on several threads). Returns 0, the negative stream search result,
// AVERROR_DECODER_NOT_FOUND, AVERROR(ENOMEM), or -1 when the decoder could
// not be configured or opened.
int openStreamDecoder(AVFormatContext* demuxer, AVMediaType type, int32_t* streamIndex,
                      AVStream** stream, CodecContextPtr* decoder);

// Opens the context's output stream: 16-bit stereo 48 kHz, an 83.3 ms
// buffer, the period event. Fills audioClient, audioEvent, renderClient and
// deviceBufferFrames; returns the endpoint's HRESULT.
HResult setUpAudioOutput(MediaContext& ctx);

// 0 and *out set on success; -1 null path or out, or divisor <= 0; -2 to -8
// as the export documents. *out is null on every failure.
int32_t openMedia(const char* path, MediaContext** out, int32_t scaleDivisor, int32_t targetSlot);

// -1 for a null context, else 0; null out-pointers are skipped.
int32_t getVideoInfo(const MediaContext* ctx, int32_t* width, int32_t* height,
                     int32_t* bytesPerPixel, double* framesPerSecond, int64_t* frameCount);

// -1 for a null context, else 0; null out-pointers are skipped.
int32_t getVideoTiming(const MediaContext* ctx, int32_t* rateNum, int32_t* rateDen, double* startSeconds,
                       int32_t* variableRate);

}  // namespace ostrel::media
