/*
 * Opens a media file into a ready MediaContext and answers questions about an opened one.
 * openMedia fills the context in a fixed order: demuxer, video decoder, output size and converter,
 * timing, audio decoder and resampler, audio device. Later steps read what earlier ones stored, so
 * their order matters. Both streams go through openStreamDecoder, whose error codes tell a missing
 * stream from one that cannot be decoded. A unique_ptr holds the context until the last step
 * succeeds, and the getters then read the stored fields without touching the demuxer.
 */
#include "context/open_media.h"
#include "context/local_files.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "context/decoder_threads.h"
#include "context/picture_convert.h"
#include "context/resampler.h"
#include "context/target_slots.h"
#include "context/video_stream.h"

namespace ostrel::media {
namespace {

// 83.333 ms: short enough for responsive pausing, long enough to ride out
// scheduling hiccups.
constexpr std::chrono::microseconds kAudioBuffer{83333};

// Frees a half-built context through the full teardown on any early return.
struct ContextCloser {
  void operator()(MediaContext* ctx) const { closeMediaContext(ctx); }
};
using ContextHolder = std::unique_ptr<MediaContext, ContextCloser>;

// Any depth other than 16 bits becomes S24.
AudioFormat outputFormat(const MediaContext& ctx) {
  return {static_cast<uint32_t>(ctx.outputSampleRate), ctx.outputChannels,
          ctx.outputBitsPerSample == 16 ? SampleFormat::S16 : SampleFormat::S24};
}

// Only libvpx's decoders read a VP8 or VP9 alpha plane, FFmpeg's own ones
// drop it.
const AVCodec* decoderFor(const AVStream& stream) {
  const AVCodecID id = stream.codecpar->codec_id;
  if (streamHasAlphaPlane(stream)) {
    // The lookup by name returns null when FFmpeg was built without libvpx. The stream then gets
    // the default decoder below and still opens.
    if (const AVCodec* codec = avcodec_find_decoder_by_name(id == AV_CODEC_ID_VP9 ? "libvpx-vp9" : "libvpx"))
      return codec;
  }
  return avcodec_find_decoder(id);
}

}  // namespace

bool streamHasAlphaPlane(const AVStream& stream) {
  const AVCodecID id = stream.codecpar->codec_id;
  const AVDictionaryEntry* alpha = av_dict_get(stream.metadata, "alpha_mode", nullptr, 0);
  // The tag alone is not enough: alpha_mode must be exactly "1" and the codec VP8 or VP9.
  return alpha && std::string_view(alpha->value) == "1" && (id == AV_CODEC_ID_VP8 || id == AV_CODEC_ID_VP9);
}

int openStreamDecoder(AVFormatContext* demuxer, AVMediaType type, int32_t* streamIndex,
                      AVStream** stream, CodecContextPtr* decoder, int decoderThreads, bool readAhead) {
  const int index = type == AVMEDIA_TYPE_VIDEO ? findVideoStream(demuxer)
                                               : av_find_best_stream(demuxer, type, -1, -1, nullptr, 0);
  *streamIndex = index;
  // The search error is passed on unchanged because openMedia compares it with
  // AVERROR_STREAM_NOT_FOUND. *streamIndex already holds that negative value here.
  if (index < 0) return index;
  *stream = demuxer->streams[index];
  const AVCodec* codec = decoderFor(**stream);
  if (!codec) return AVERROR_DECODER_NOT_FOUND;
  decoder->reset(avcodec_alloc_context3(codec));
  if (!*decoder) return AVERROR(ENOMEM);
  if (type == AVMEDIA_TYPE_VIDEO) {
    const AVCodecParameters& video = *(*stream)->codecpar;
    const AVRational rate = (*stream)->avg_frame_rate;
    // An explicit count wins, then readAhead, then the count for the picture's size and rate. An
    // unknown average rate is 0/0, so the denominator is checked before av_q2d divides by it.
    const int threads = decoderThreads > 0 ? decoderThreads
                        : readAhead    ? decoderThreadCount()
                                       : decoderThreadCount(video.width, video.height, rate.den > 0 ? av_q2d(rate) : 0.0);
    // Thread settings must be in place before avcodec_open2, which starts the threads.
    enableDecoderThreads(decoder->get(), threads);
  }
  if (avcodec_parameters_to_context(decoder->get(), (*stream)->codecpar) < 0 ||
      avcodec_open2(decoder->get(), codec, nullptr) < 0) {
    // Leaves the caller a null decoder instead of an unopened one; the index and stream stay set.
    decoder->reset();
    return -1;
  }
  return 0;
}

// Call it once audioStreamIndex is final, since its sign picks the silent endpoint or the
// configured driver.
AudioResult setUpAudioOutput(MediaContext& ctx) {
  // A context without audio plays silence at the real pace: the silent
  // endpoint keeps the clock without taking a sound device.
  const AudioOutputChoice choice =
      ctx.audioStreamIndex < 0 ? AudioOutputChoice{AudioOutputKind::Silent, {}}
                               : parseAudioOutputChoice(std::getenv("OSTREL_AUDIO_OUTPUT"));
  const AudioResult result = openAudioDevice(choice, outputFormat(ctx), kAudioBuffer, &ctx.audioDevice);
  if (!succeeded(result)) return result;
  ctx.audioEvent = std::make_shared<AutoResetEvent>();
  ctx.audioDevice->setPeriodEvent(ctx.audioEvent);
  // Taken from the device, not worked out from kAudioBuffer: at 48 kHz the requested 83.333 ms is
  // about 4000 frames, but the device's own count is what gets stored.
  ctx.deviceBufferFrames = ctx.audioDevice->bufferFrames();
  return AudioResult::Ok;
}

int32_t openMedia(const char* path, MediaContext** out, int32_t scaleDivisor, int32_t slot,
                  uint32_t flags, int decoderThreads) {
  if (!path || !out) return -1;
  *out = nullptr;
  // The output size divides by it; refuse before anything is allocated.
  if (scaleDivisor <= 0) return -1;

  // From here until release(), each return closes the context in whatever state it has reached.
  ContextHolder ctx(new MediaContext());
  const TargetSlot target = targetSlot(slot);
  ctx->targetPixels = target.pixels;
  ctx->targetWidth = target.width;
  ctx->targetHeight = target.height;

  AVFormatContext* demuxer = nullptr;
  if (openLocalInput(&demuxer, path) < 0) return -2;
  // The context owns the demuxer from here on; the raw pointer stays in use below as a plain
  // alias.
  ctx->formatContext.reset(demuxer);
  // Must precede the decoders: it fills in sizes, formats and rates that a container's header may
  // lack.
  if (avformat_find_stream_info(demuxer, nullptr) < 0) return -3;

  if (openStreamDecoder(demuxer, AVMEDIA_TYPE_VIDEO, &ctx->videoStreamIndex, &ctx->videoStream,
                        &ctx->videoDecoder, decoderThreads, (flags & kOpenReadAhead) != 0) < 0) {
    return -4;
  }
  const AVCodecContext& video = *ctx->videoDecoder;
  ctx->scalerSourceWidth = video.width;
  ctx->scalerSourceHeight = video.height;
  ctx->scalerSourceFormat = video.pix_fmt;
  // The divided size rounded down to even (chroma-subsampled outputs).
  ctx->outputWidth = video.width / scaleDivisor / 2 * 2;
  // With divisor 8, 1920x1080 gives 240x134: 1080 / 8 is 135, cut to 67 pairs of rows. A divisor
  // larger than the picture gives 0, and the check below then skips the converter.
  ctx->outputHeight = video.height / scaleDivisor / 2 * 2;
  // Set for every file, because the output is BGRA; it does not tell whether the source has alpha.
  ctx->hasAlpha = true;
  ctx->outputPixelFormat = AV_PIX_FMT_BGRA;
  // A stream whose parameters could not be probed (no pixel format, no size)
  // gets no converter: swscale aborts the process on an unknown format
  // instead of failing, and the fetches report a missing converter.
  if (sws_isSupportedInput(video.pix_fmt) && ctx->outputWidth > 0 && ctx->outputHeight > 0) {
    // With divisor 1 and even sides the size is unchanged, and makePictureScaler may then give
    // sources deeper than 8 bits several slice threads from 256 rows up.
    ctx->scaler.reset(makePictureScaler(video.width, video.height, video.pix_fmt, ctx->outputWidth,
                                        ctx->outputHeight, AV_PIX_FMT_BGRA));
  }

  // The reported rate is the one frame numbers count at.
  ctx->videoStartTimestamp = firstFrameTimestamp(demuxer, ctx->videoStream);
  const VideoTimeline timeline = readVideoTimeline(demuxer, ctx->videoStream, ctx->videoStartTimestamp, path);
  ctx->frameCountRate = timeline.rate;
  ctx->frameRate = av_q2d(ctx->frameCountRate);
  ctx->totalFrames = timeline.frames;
  ctx->variableFrameRate = timeline.variable;
  ctx->keptLastPicture = timeline.keptLastPicture;
  ctx->keyFrameSpacing = readKeyFrameSpacing(ctx->videoStream);

  // Sees the context as filled so far: the video stream and timing are stored, the audio is not.
  ctx->clockSeconds = playbackStartSeconds(*ctx);

  const int audioFound = openStreamDecoder(demuxer, AVMEDIA_TYPE_AUDIO, &ctx->audioStreamIndex,
                                           &ctx->audioStream, &ctx->audioDecoder);
  // Only a missing stream is forgiven. An audio stream that is there but has no usable decoder
  // returns another code and fails with -6, even with the flag.
  if (audioFound == AVERROR_STREAM_NOT_FOUND && (flags & kOpenAcceptNoAudio)) {
    ctx->audioStreamIndex = -1;  // plays on a silent clock
  } else if (audioFound < 0) {
    return -6;
  } else {
    const AVCodecContext& audio = *ctx->audioDecoder;
    // Records the input the resampler is made for, read from the opened decoder.
    ctx->resamplerInputLayout = channelLayoutMask(audio.ch_layout);
    ctx->resamplerInputFormat = audio.sample_fmt;
    ctx->resamplerInputRate = audio.sample_rate;
    ctx->resampler = makeResampler(*ctx, audio.ch_layout, audio.sample_fmt, audio.sample_rate);
    if (!ctx->resampler) return -7;
  }

  if (!succeeded(setUpAudioOutput(*ctx))) return -8;

  *out = ctx.release();
  return 0;
}

// Reports the source's rate and channels, not those sent to the device.
int32_t getAudioInfo(const MediaContext* ctx, int32_t* hasAudio, int32_t* sampleRate,
                     int32_t* channels) {
  if (!ctx) return -1;
  const AVCodecContext* audio = ctx->audioStreamIndex >= 0 ? ctx->audioDecoder.get() : nullptr;
  if (hasAudio) *hasAudio = audio ? 1 : 0;
  if (sampleRate) *sampleRate = audio ? audio->sample_rate : 0;
  if (channels) *channels = audio ? audio->ch_layout.nb_channels : 0;
  return 0;
}

int32_t getVideoInfo(const MediaContext* ctx, int32_t* width, int32_t* height,
                     int32_t* bytesPerPixel, double* framesPerSecond, int64_t* frameCount) {
  if (!ctx) return -1;
  // The size after division and rounding, not the source's.
  if (width) *width = ctx->outputWidth;
  if (height) *height = ctx->outputHeight;
  if (bytesPerPixel) *bytesPerPixel = ctx->hasAlpha ? 4 : 3;
  if (framesPerSecond) *framesPerSecond = ctx->frameRate;
  if (frameCount) *frameCount = ctx->totalFrames;
  return 0;
}

int32_t getKeyFrameSpacing(const MediaContext* ctx, int64_t* keyFrames, int64_t* largestGap, double* averageGap) {
  if (!ctx) return -1;
  const KeyFrameSpacing& spacing = ctx->keyFrameSpacing;
  // Tested before any write, so the caller's values survive a -2.
  if (!spacing.known) return -2;
  if (keyFrames) *keyFrames = spacing.keyFrames;
  if (largestGap) *largestGap = spacing.largestGap;
  if (averageGap) *averageGap = spacing.averageGap;
  return 0;
}

int32_t getVideoTiming(const MediaContext* ctx, int32_t* rateNum, int32_t* rateDen, double* startSeconds,
                       int32_t* variableRate) {
  if (!ctx) return -1;
  if (rateNum) *rateNum = ctx->frameCountRate.num;
  if (rateDen) *rateDen = ctx->frameCountRate.den;
  // Converts from stream ticks: a start of 3003 at a time base of 1/90000 gives about 0.0334 s.
  if (startSeconds) *startSeconds = static_cast<double>(ctx->videoStartTimestamp) * av_q2d(ctx->videoStream->time_base);
  if (variableRate) *variableRate = ctx->variableFrameRate ? 1 : 0;
  return 0;
}

}  // namespace ostrel::media
