// Opening a media file into a MediaContext, and what the host may ask of an
// opened one. Results are the codes of the OpenMedia and GetVideoInfo exports.
#pragma once

#include <cstdint>

#include "context/media_context.h"

namespace ostrel::media {

// Whether a VP8 or VP9 stream keeps an alpha plane beside the picture
// (WebM's alpha_mode): its pictures are decoded with the alpha then.
bool streamHasAlphaPlane(const AVStream& stream);

// Finds the best stream of `type` and opens a decoder for it (no options,
// no hardware; a video decoder decodes on several threads). Returns 0, the negative stream search result,
// AVERROR_DECODER_NOT_FOUND, AVERROR(ENOMEM), or -1 when the decoder could
// not be configured or opened.
// decoderThreads: a video decoder's threads, 0 for the count its picture
// size and rate take (decoderThreadCount), or with `readAhead` the count of
// a reader that reads as fast as it decodes (decoderThreadCount()).
int openStreamDecoder(AVFormatContext* demuxer, AVMediaType type, int32_t* streamIndex,
                      AVStream** stream, CodecContextPtr* decoder, int decoderThreads = 0,
                      bool readAhead = false);

// Opens the context's audio device: 16-bit stereo 48 kHz, an 83.3 ms
// queue, the period event; on the driver OSTREL_AUDIO_OUTPUT chooses, or the
// silent clock for a context without audio. Fills audioDevice, audioEvent
// and deviceBufferFrames; returns the device's result.
AudioResult setUpAudioOutput(MediaContext& ctx);

// openMedia flag: a file without an audio stream opens (on a silent clock)
// instead of failing with -6.
inline constexpr uint32_t kOpenAcceptNoAudio = 0x1;
// openMedia flag: the video is read ahead as fast as it decodes (an
// export): a large picture's decoder threads are not paced by its rate.
inline constexpr uint32_t kOpenReadAhead = 0x2;

// 0 and *out set on success; -1 null path or out, or divisor <= 0; -2 to -8
// as the export documents. *out is null on every failure.
// decoderThreads: the video decoder's threads, 0 for decoderThreadCount().
int32_t openMedia(const char* path, MediaContext** out, int32_t scaleDivisor, int32_t targetSlot,
                  uint32_t flags = 0, int decoderThreads = 0);

// Whether the context plays a sound track, and the source's sample rate and
// channel count (0 without one). -1 for a null context, else 0.
int32_t getAudioInfo(const MediaContext* ctx, int32_t* hasAudio, int32_t* sampleRate,
                     int32_t* channels);

// -1 for a null context, else 0; null out-pointers are skipped.
int32_t getVideoInfo(const MediaContext* ctx, int32_t* width, int32_t* height,
                     int32_t* bytesPerPixel, double* framesPerSecond, int64_t* frameCount);

// -1 for a null context, else 0; null out-pointers are skipped.
int32_t getVideoTiming(const MediaContext* ctx, int32_t* rateNum, int32_t* rateDen, double* startSeconds,
                       int32_t* variableRate);

// 0 with the index's key-frame spacing; -1 null context; -2 unknown (out
// values untouched). Null out-pointers are skipped.
int32_t getKeyFrameSpacing(const MediaContext* ctx, int64_t* keyFrames, int64_t* largestGap, double* averageGap);

}  // namespace ostrel::media
