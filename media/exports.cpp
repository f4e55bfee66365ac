// The exported entry points of OstrelMedia: check arguments, call the
// subsystem, map the result. No exception crosses this boundary.
#include <ostrel/media.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <string>

#include "access/audio_reader.h"
#include "access/frame_fetch.h"
#include "access/frame_position.h"
#include "context/decoder_threads.h"
#include "context/display_info.h"
#include "context/log_bridge.h"
#include "context/media_context.h"
#include "access/seek_and_prepare.h"
#include "access/sequential_read.h"
#include "context/open_media.h"
#include "context/planar_delivery.h"
#include "context/target_slots.h"
#include "playback/playback_control.h"
#include "playback/output_clock.h"
#include "playback/playback_hold.h"
#include "playback/synced_frame.h"
#include "tools/encoder_list.h"
#include "tools/export_writer.h"
#include "tools/file_streams.h"
#include "tools/proxy_transcoder.h"
#include "tools/text_copy.h"
#include "tools/waveform.h"

namespace {

// Runs `body`; an exception escaping it (only allocation failure can) maps
// to `onError`.
template <typename Body>
auto guarded(int32_t onError, Body&& body) noexcept -> int32_t {
  // Callers may be C code that cannot unwind, and guarded is noexcept, so an exception not caught
  // here would end the process. The code for it is chosen per entry point: -1 for the info calls,
  // -7 for opening an audio reader or export writer, -5 for reading and seeking, -3 for writing.
  try {
    return body();
  } catch (...) {
    return onError;
  }
}

using ostrel::media::PlaybackHold;

// Runs `body` with the context's playback threads held idle (`when`, see
// playback/playback_hold.h); a null context goes straight to `body`, which
// refuses it.
template <typename Body>
auto held(MediaContext* ctx, PlaybackHold::When when, Body&& body) -> int32_t {
  // PlaybackHold takes a reference, so it cannot be built from a null context. Otherwise the hold
  // lives until body's result has been computed, and ends on an exception as well.
  if (!ctx) return body();
  PlaybackHold hold(*ctx, when);
  return body();
}

}  // namespace

extern "C" {

// ---- Media context and opening ----------------------------------------------

OSTREL_MEDIA_API int32_t OpenMedia(const char* path, MediaContext** outContext, intptr_t reserved,
                                   int32_t scaleDivisor, int32_t targetSlot) {
  // Both pointers are tested before the first write through outContext. From then on the caller's
  // variable holds null instead of an earlier context until openMedia sets it.
  if (!path || !outContext) return -1;
  *outContext = nullptr;
  return guarded(-1, [&] {
    // Neither open flags nor a thread count are passed, so openMedia's own defaults apply;
    // `reserved` is not read.
    return ostrel::media::openMedia(path, outContext, scaleDivisor, targetSlot);
  });
}

// A null options record is allowed and gives no flags and a thread count of 0. A record that is
// too short, has unknown flags or holds a thread count out of range is refused with -9 before the
// file is touched.
OSTREL_MEDIA_API int32_t OpenMediaWithOptions(const char* path, MediaContext** outContext,
                                              int32_t scaleDivisor, int32_t targetSlot,
                                              const MediaOpenOptions* options) {
  if (!path || !outContext) return -1;
  *outContext = nullptr;
  // These stand when there is no record, and the thread count also when the record ends before
  // that field.
  uint32_t flags = 0;
  int32_t decoderThreads = 0;
  if (options) {
    // The size is tested first, so flags is not read from a record said to be shorter than 8
    // bytes. A flag bit other than the two known ones is an error and not ignored: the caller
    // learns that what it asked for is not available. A new flag must be added to this mask and to
    // the mapping below.
    if (options->size < 8 || (options->flags & ~(OSTREL_OPEN_ACCEPT_NO_AUDIO | OSTREL_OPEN_READ_AHEAD))) return -9;
    flags = options->flags;
    // A record that ends before the field is of a caller that knows none.
    if (options->size >= offsetof(MediaOpenOptions, decoderThreads) + sizeof options->decoderThreads) {
      // Read only once the stated size covers the whole field; a size ending in the middle of it
      // counts as a record without it. 0 and kMaxDecoderThreads themselves are accepted.
      decoderThreads = options->decoderThreads;
      if (decoderThreads < 0 || decoderThreads > ostrel::media::kMaxDecoderThreads) return -9;
    }
  }
  return guarded(-1, [&] {
    // The public flag bits are translated one by one into openMedia's own, so the two sets of
    // constants need not share values.
    return ostrel::media::openMedia(
        path, outContext, scaleDivisor, targetSlot,
        ((flags & OSTREL_OPEN_ACCEPT_NO_AUDIO) ? ostrel::media::kOpenAcceptNoAudio : 0) |
            ((flags & OSTREL_OPEN_READ_AHEAD) ? ostrel::media::kOpenReadAhead : 0),
        decoderThreads);
  });
}

OSTREL_MEDIA_API int32_t GetAudioInfo(MediaContext* context, int32_t* hasAudio,
                                      int32_t* sampleRate, int32_t* channels) {
  // The hold is taken inside guarded, so an exception while taking it also becomes -1. A null
  // context passes through held without a hold, and getAudioInfo answers for it.
  return guarded(-1, [&] {
    return held(context, PlaybackHold::When::WhilePaused,
                [&] { return ostrel::media::getAudioInfo(context, hasAudio, sampleRate, channels); });
  });
}

OSTREL_MEDIA_API int32_t GetVideoInfo(MediaContext* context, int32_t* width, int32_t* height,
                                      int32_t* bytesPerPixel, double* framesPerSecond,
                                      int64_t* frameCount) {
  return guarded(-1, [&] {
    return held(context, PlaybackHold::When::WhilePaused, [&] {
      return ostrel::media::getVideoInfo(context, width, height, bytesPerPixel, framesPerSecond, frameCount);
    });
  });
}

OSTREL_MEDIA_API int32_t GetVideoDisplayInfo(MediaContext* context, VideoDisplayInfo* info) {
  return guarded(-1, [&] {
    return held(context, PlaybackHold::When::WhilePaused,
                [&] { return ostrel::media::getVideoDisplayInfo(context, info); });
  });
}

OSTREL_MEDIA_API int32_t GetVideoTiming(MediaContext* context, int32_t* rateNum, int32_t* rateDen,
                                        double* startSeconds, int32_t* variableRate) {
  return guarded(-1, [&] {
    return held(context, PlaybackHold::When::WhilePaused,
                [&] { return ostrel::media::getVideoTiming(context, rateNum, rateDen, startSeconds, variableRate); });
  });
}

OSTREL_MEDIA_API int32_t GetKeyFrameSpacing(MediaContext* context, int64_t* keyFrames, int64_t* largestGap,
                                            double* averageGap) {
  return guarded(-1, [&] {
    return held(context, PlaybackHold::When::WhilePaused,
                [&] { return ostrel::media::getKeyFrameSpacing(context, keyFrames, largestGap, averageGap); });
  });
}

OSTREL_MEDIA_API void CloseMedia(MediaContext* context) {
  try {
    // Not wrapped in held: such a hold would end only after the context it was built on had been
    // closed. The function returns nothing, so an exception is dropped without a report.
    ostrel::media::closeMediaContext(context);
  } catch (...) {
  }
}

// ---- Log bridge ---------------------------------------------------------------

OSTREL_MEDIA_API void SetGlobalLogCallback(LogCallback callback) {
  ostrel::media::setLogCallback(callback);
}

// ---- Frame target slots -------------------------------------------------------

OSTREL_MEDIA_API void* SetGlobalVideoTargetPointer(int32_t slot, void* pixels, int32_t width,
                                                   int32_t height) {
  return ostrel::media::setTargetSlot(slot, pixels, width, height);
}

OSTREL_MEDIA_API int32_t SetVideoTargetPointer(MediaContext* context, void* pixels) {
  // Runs without a hold, unlike SetVideoTargetFormat below, which depends on the decoder's state.
  return guarded(-1, [&] { return ostrel::media::setContextTarget(context, pixels); });
}

OSTREL_MEDIA_API int32_t SetVideoTargetFormat(MediaContext* context, int32_t format, int32_t* matrix) {
  // Held, as a fetch is: the pictures are judged by the video decoder's
  // format, which the playback video thread's decoding may update.
  return guarded(-1, [&] {
    return held(context, PlaybackHold::When::Always,
                [&] { return ostrel::media::setTargetFormat(context, format, matrix); });
  });
}

// ---- Random-access frame fetch ------------------------------------------------

OSTREL_MEDIA_API int32_t GetFrameAt(MediaContext* context, int64_t frameNumber, intptr_t reserved3,
                                    intptr_t reserved4, double* outSeconds) {
  // The hold is Always here, not WhilePaused as in the info calls, so both fetches take it under
  // the same condition. The two reserved arguments are not passed on.
  return guarded(-1, [&] {
    return held(context, PlaybackHold::When::Always,
                [&] { return ostrel::media::getFrameAt(context, frameNumber, outSeconds); });
  });
}

OSTREL_MEDIA_API int32_t GetFrameAtSamune(MediaContext* context, int64_t frameNumber,
                                          uint8_t* buffer, int32_t bufferBytes,
                                          double* outSeconds) {
  // An escaped exception gives -5 here but -1 in GetFrameAt, so a caller cannot read the two
  // calls' codes by one table.
  return guarded(-5, [&] {
    return held(context, PlaybackHold::When::Always, [&] {
      return ostrel::media::getFrameAtSamune(context, frameNumber, buffer, bufferBytes, outSeconds);
    });
  });
}

// ---- Audio reader -------------------------------------------------------------

OSTREL_MEDIA_API int32_t OpenAudioReader(const char* path, AudioReader** outReader) {
  if (!path || !outReader) return -1;
  *outReader = nullptr;
  return guarded(-7, [&] {
    // The unique_ptr owns the reader until the open has succeeded: a failing code or an exception
    // destroys it on the way out, and *outReader stays null.
    auto reader = std::make_unique<AudioReader>();
    const int32_t rc = reader->reader.open(path);
    // Ownership passes to the caller here and ends in CloseAudioReader.
    if (rc == 0) *outReader = reader.release();
    return rc;
  });
}

OSTREL_MEDIA_API int32_t GetAudioReaderInfo(AudioReader* reader, AudioReaderInfo* info) {
  if (!reader || !info) return -1;
  return guarded(-1, [&] {
    // firstSample and endSample count at OSTREL_AUDIO_READER_RATE, while sourceRate is reported
    // beside them as a separate value; dividing the samples by sourceRate would give wrong times
    // whenever the two differ.
    const ostrel::media::AudioStreamSpan& span = reader->reader.span();
    info->sourceRate = span.sourceRate;
    info->sourceChannels = span.sourceChannels;
    info->firstSample = span.firstSample;
    info->endSample = span.endSample;
    // The cast comes before the division, which would otherwise drop the fraction: a first sample
    // at half the reader's rate is 0.5 seconds, not 0.
    info->firstSeconds = static_cast<double>(span.firstSample) / OSTREL_AUDIO_READER_RATE;
    info->endSeconds = static_cast<double>(span.endSample) / OSTREL_AUDIO_READER_RATE;
    return 0;
  });
}

OSTREL_MEDIA_API int32_t SeekAudioReader(AudioReader* reader, int64_t time, int32_t timeBaseNum,
                                         int32_t timeBaseDen) {
  // Both parts of the time base must be positive, since the rescaling below divides by the
  // denominator and has no meaning for a zero or negative base.
  if (!reader || timeBaseNum <= 0 || timeBaseDen <= 0) return -1;
  // Converts to the nearest sample, halves away from zero: a time of 3 in a base of 1/2 is 1.5
  // seconds, so one and a half times the reader's rate in samples. With AV_ROUND_PASS_MINMAX,
  // INT64_MIN and INT64_MAX go through unscaled, so a caller can use them as "from the very start"
  // or "past the end" and seek receives them as they are.
  const int64_t sample = av_rescale_q_rnd(time, AVRational{timeBaseNum, timeBaseDen},
                                          AVRational{1, OSTREL_AUDIO_READER_RATE},
                                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  return guarded(-5, [&] { return reader->reader.seek(sample); });
}

OSTREL_MEDIA_API int32_t SeekAudioReaderSeconds(AudioReader* reader, double seconds) {
  // NaN has to be refused before the clamp: it compares false with both bounds, would pass through
  // unchanged and leave llround without a defined result.
  if (!reader || !std::isfinite(seconds)) return -1;
  // Kept inside the sample counter's range.
  const double clamped = std::clamp(seconds, -1e12, 1e12);
  // The time base is one sample, so the rescaling in SeekAudioReader changes nothing and the
  // rounding happens once, in llround. With the clamp at 1e12 seconds, the product fits 64 bits
  // for any rate up to about 9.2 million.
  return SeekAudioReader(reader, std::llround(clamped * OSTREL_AUDIO_READER_RATE), 1, OSTREL_AUDIO_READER_RATE);
}

OSTREL_MEDIA_API int32_t ReadAudioReader(AudioReader* reader, float* interleaved, int32_t frames,
                                         int32_t* soundFrames) {
  // A null buffer is accepted when no frames are asked for. Such a call still reaches the reader's
  // read, unlike WriteExportAudio, which returns early on 0 frames.
  if (!reader || frames < 0 || (!interleaved && frames > 0)) return -1;
  return guarded(-5, [&] { return reader->reader.read(interleaved, frames, soundFrames); });
}

// The counterpart of the release in OpenAudioReader; deleting null does nothing, so a reader that
// never opened may be passed.
OSTREL_MEDIA_API void CloseAudioReader(AudioReader* reader) { delete reader; }

// ---- Export writer ------------------------------------------------------------

namespace {

// The message for a bad frame size in readExportOptions spells this number out; change the two
// together.
constexpr int32_t kLargestExportSide = 16384;

// Tests for null because building a std::string from a null pointer is undefined. The result is a
// copy, so it does not depend on how long the caller keeps its text.
std::string textOr(const char* text, const char* fallback) { return text ? text : fallback; }

// The caller's options with their defaults; false with a message when one is
// out of range.
bool readExportOptions(const ExportWriterOptions& options, ostrel::media::ExportSettings& settings,
                       std::string& error) {
  // 104 bytes: a record from before audioFileRate.
  constexpr uint32_t kRecordWithoutFileRate = offsetof(ExportWriterOptions, audioFileRate);
  // Must come before any other field is read: the fields used below lie ahead of audioFileRate, so
  // a record of at least this size holds them all.
  if (options.size < kRecordWithoutFileRate) {
    error = "the options record is smaller than ExportWriterOptions";
    return false;
  }
  // A record that does not reach its full size counts as having no file rate, and the 0 falls back
  // to the audio rate further down: 44100 in audioSampleRate with a 104-byte record gives 44100
  // for both.
  const int32_t fileRate = options.size >= sizeof(ExportWriterOptions) ? options.audioFileRate : 0;
  // Both sides must be 0 to mean sound alone; 0 x 720 is not sound alone and fails the range test
  // below.
  const bool soundOnly = options.width == 0 && options.height == 0;
  if (soundOnly && !options.audioCodec) {
    error = "a file without pictures needs an audio codec";
    return false;
  }
  if (!soundOnly && (options.width < 1 || options.height < 1 || options.width > kLargestExportSide ||
                     options.height > kLargestExportSide)) {
    error = "the frame size must be 1..16384 pixels a side (or 0 x 0 for the sound alone)";
    return false;
  }
  // Required even for a file of sound alone, which has no frames to time.
  if (options.frameRateNum <= 0 || options.frameRateDen <= 0) {
    error = "the frame rate must be a fraction of two positive numbers";
    return false;
  }
  // 0 passes for all of these and stands for "not given"; the defaults are filled in below.
  // Channels are the one count with an upper limit here, 8.
  if (options.threads < 0 || options.crf < 0 || options.videoBitrate < 0 || options.audioBitrate < 0 ||
      options.audioSampleRate < 0 || fileRate < 0 || options.audioChannels < 0 || options.audioChannels > 8) {
    error = "a count in the options is negative or too large";
    return false;
  }
  // No check is left from here on, so a refused record leaves settings as it was.
  settings.width = options.width;
  settings.height = options.height;
  settings.frameRate = AVRational{options.frameRateNum, options.frameRateDen};
  settings.threads = options.threads;
  settings.container = textOr(options.container, "");
  settings.videoCodec = textOr(options.videoCodec, "libx264");
  settings.pixelFormat = textOr(options.pixelFormat, "");
  settings.preset = textOr(options.preset, "");
  settings.videoOptions = textOr(options.videoOptions, "");
  // 0 in the record means that no crf was given and is handed on as -1, so crf 0 itself cannot be
  // asked for through this field; 23 stays 23.
  settings.crf = options.crf > 0 ? options.crf : -1;
  settings.colorMatrix = options.colorMatrix;
  settings.videoBitrate = options.videoBitrate;
  settings.audioCodec = textOr(options.audioCodec, "");
  settings.audioRate = options.audioSampleRate > 0 ? options.audioSampleRate : 48000;
  // Uses settings.audioRate, so it has to follow the line above, where the default was applied.
  // With neither rate given both are 48000; with only a file rate of 44100, the audio rate is
  // 48000 and the file's 44100.
  settings.audioFileRate = fileRate > 0 ? fileRate : settings.audioRate;
  settings.audioChannels = options.audioChannels > 0 ? options.audioChannels : 2;
  settings.audioBitrate = options.audioBitrate;
  return true;
}

}  // namespace

OSTREL_MEDIA_API int32_t OpenExportWriter(const char* path, const ExportWriterOptions* options,
                                          ExportWriter** outWriter, char* errorBuffer, int32_t errorBufferSize) {
  // Without outWriter the call ends with no message, even when an error buffer was given. The
  // other failures clear *outWriter first and then leave a text.
  if (!outWriter) return -1;
  *outWriter = nullptr;
  if (!path || !options) {
    ostrel::media::copyTruncated("A required argument is null.", errorBuffer, errorBufferSize);
    return -1;
  }
  // Declared outside the lambda so that the message outlives it and can be copied once the result
  // is known.
  std::string error;
  // The return type is written out because the lambda returns an error constant, a failure's code
  // and a literal 0, which need not deduce to one type.
  const int32_t result = guarded(-7, [&]() -> int32_t {
    ostrel::media::ExportSettings settings;
    if (!readExportOptions(*options, settings, error)) return ostrel::media::kWriterBadOptions;
    auto writer = std::make_unique<ExportWriter>();
    // WriterFailure is caught here, inside guarded, because guarded's own catch would turn it into
    // -7 and lose its code and message. The unfinished writer is destroyed by its unique_ptr as
    // the lambda returns.
    try {
      writer->writer.open(path, settings);
    } catch (const ostrel::media::WriterFailure& failure) {
      error = failure.message;
      return failure.code;
    }
    *outWriter = writer.release();
    return 0;
  });
  // -7 is guarded's code for an escaped exception, which sets no text of its own. A WriterFailure
  // with that code would have its message replaced here, so its codes need to stay clear of -7.
  if (result == -7) error = "out of memory";
  // On success the caller's error buffer is left untouched.
  if (result != 0) ostrel::media::copyTruncated(error, errorBuffer, errorBufferSize);
  return result;
}

namespace {

// The checks of a frame handed over; -1 for a bad one, else 0.
int32_t checkFrame(ExportWriter* writer, const uint8_t* pixels, int32_t format, int32_t pitch) {
  if (!writer || !pixels) return -1;
  // The least bytes a row can take: 4 a pixel for BGRA, 1 a pixel for the luma plane of YUV420P.
  // At a width of 1920 that is 7680 or 1920. The product is taken in 64 bits so it cannot
  // overflow.
  const int64_t row = format == OSTREL_EXPORT_PIXELS_BGRA ? int64_t{writer->writer.width()} * 4
                                                          : int64_t{writer->writer.width()};
  // An unknown format was given the one-byte row above but is refused here whatever its pitch. A
  // pitch below the row, negative ones included, would make rows overlap or run backwards.
  if ((format != OSTREL_EXPORT_PIXELS_BGRA && format != OSTREL_EXPORT_PIXELS_YUV420P) || pitch < row) return -1;
  return 0;
}

}  // namespace

OSTREL_MEDIA_API int32_t WriteExportVideoFrame(ExportWriter* writer, const uint8_t* pixels, int32_t format,
                                               int32_t pitch, int64_t pts) {
  // The check has to come first: it makes the cast of format to CallerPixels below one of the two
  // known values and the writer non-null.
  if (checkFrame(writer, pixels, format, pitch) != 0) return -1;
  return guarded(-3, [&] {
    return writer->writer.writeVideo(pixels, static_cast<ostrel::media::CallerPixels>(format), pitch, pts);
  });
}

OSTREL_MEDIA_API int32_t LendExportVideoFrame(ExportWriter* writer, const uint8_t* pixels, int32_t format,
                                              int32_t pitch, int64_t pts) {
  // A frame refused here has not reached lendVideo, so the writer does not hold on to its pixels.
  if (checkFrame(writer, pixels, format, pitch) != 0) return -1;
  return guarded(-3, [&] {
    return writer->writer.lendVideo(pixels, static_cast<ostrel::media::CallerPixels>(format), pitch, pts);
  });
}

OSTREL_MEDIA_API int32_t WaitForLentExportFrame(ExportWriter* writer) {
  if (!writer) return -1;
  return guarded(-3, [&] { return writer->writer.waitForLent(); });
}

OSTREL_MEDIA_API int32_t WriteExportAudio(ExportWriter* writer, const float* interleaved, int32_t frames) {
  // The null test on the writer must precede hasAudio, which reads it. A writer without sound
  // gives -1 even for 0 frames, as this comes before the early return.
  if (!writer || frames < 0 || (!interleaved && frames > 0) || !writer->writer.hasAudio()) return -1;
  if (frames == 0) return 0;
  return guarded(-3, [&] { return writer->writer.writeAudio(interleaved, frames); });
}

OSTREL_MEDIA_API int32_t GetExportWriterError(ExportWriter* writer, char* buffer, int32_t bufferSize) {
  if (!writer) return -1;
  return guarded(-1, [&] {
    ostrel::media::copyTruncated(writer->writer.failure(), buffer, bufferSize);
    return 0;
  });
}

// Frees the writer whatever the outcome, so the pointer must not be used after this call, not even
// for GetExportWriterError; the failure text is handed over in `result` instead. `result` may be
// null.
OSTREL_MEDIA_API int32_t CloseExportWriter(ExportWriter* writer, ExportResult* result) {
  if (!writer) return -1;
  // Taken over before close runs, so the writer is destroyed on a failing code or an exception
  // too.
  std::unique_ptr<ExportWriter> owned(writer);
  // Lives outside the guarded call, so whatever close had filled in before failing is still
  // reported below.
  ostrel::media::WrittenFile written;
  const int32_t status = guarded(-3, [&] { return owned->writer.close(written); });
  if (result) {
    result->videoFrames = written.videoFrames;
    result->audioSamples = written.audioSamples;
    result->bytes = written.bytes;
    result->durationSeconds = written.durationSeconds;
    // The writer is still alive here, since `owned` is destroyed only when the function returns;
    // its failure text can therefore be read after close.
    const std::string message = status == 0 ? std::string() : owned->writer.failure();
    // A failure with no text of the writer's own is taken for an exception caught by guarded, and
    // so for a failed allocation.
    ostrel::media::copyTruncated(status != 0 && message.empty() ? "out of memory" : message, result->message,
                                 sizeof result->message);
  }
  return status;
}

// ---- Waveform file -----------------------------------------------------------

OSTREL_MEDIA_API int32_t GenerateWaveformFile(const char* inputPath, const char* outputPath,
                                              WaveformProgressCallback progress) {
  // Only the paths are tested here; `progress` is handed on as given, null included.
  if (!inputPath || !outputPath) return -1;
  return guarded(-9, [&] {
    return ostrel::media::generateWaveformFile(inputPath, outputPath, progress);
  });
}

// ---- Proxy transcoder --------------------------------------------------------

OSTREL_MEDIA_API int32_t CreateProxyFile(const char* inputPath, const char* outputPath,
                                         const char* encoderName, intptr_t reserved4,
                                         int32_t bitrateKbps, intptr_t reserved6,
                                         char* errorBuffer, int32_t errorBufferSize) {
  // The encoder must be named, unlike in the export options, where a null video codec chooses
  // libx264.
  if (!inputPath || !outputPath || !encoderName) {
    ostrel::media::copyTruncated("A required argument is null.", errorBuffer, errorBufferSize);
    return -1;
  }
  return guarded(-1, [&] {
    return ostrel::media::createProxyFile(inputPath, outputPath, encoderName, bitrateKbps,
                                          errorBuffer, errorBufferSize);
  });
}

// ---- Streams of a file -------------------------------------------------------

OSTREL_MEDIA_API int32_t GetFileStreams(const char* path, int32_t* videoStreams, int32_t* attachedPictures,
                                        int32_t* audioStreams) {
  ostrel::media::FileStreams streams;
  // -1 stands for a null path here and -2 for an escaped exception; other results are
  // countFileStreams' own.
  const int32_t result = path ? guarded(-2, [&] { return ostrel::media::countFileStreams(path, streams); }) : -1;
  // A count that broke off may have filled in some numbers; they are reset so that a failure
  // reports the same values whatever point it reached. The outputs are written on failure too, and
  // each may be null.
  if (result != 0) streams = ostrel::media::FileStreams{};
  if (videoStreams) *videoStreams = streams.video;
  if (attachedPictures) *attachedPictures = streams.attachedPictures;
  if (audioStreams) *audioStreams = streams.audio;
  return result;
}

// ---- Encoder list and version report ------------------------------------------

OSTREL_MEDIA_API void GetAvailableEncoders(char* buffer, int32_t bufferSize) {
  // The function returns nothing, so a buffer with no room is ignored. The test also guarantees
  // that the catch below has one byte to write to.
  if (!buffer || bufferSize <= 0) return;
  try {
    ostrel::media::copyTruncated(ostrel::media::availableEncoders(), buffer, bufferSize);
  } catch (...) {
    // Leaves a terminated empty text, so the caller never reads an uninitialised buffer after a
    // failure.
    buffer[0] = '\0';
  }
}

OSTREL_MEDIA_API void GetFFmpegVersionInfo(char* buffer, int32_t bufferSize) {
  if (!buffer || bufferSize <= 0) return;
  try {
    ostrel::media::copyTruncated(ostrel::media::ffmpegVersionText(), buffer, bufferSize);
  } catch (...) {
    // As in GetAvailableEncoders, an exception leaves an empty text, the one sign of failure the
    // caller gets.
    buffer[0] = '\0';
  }
}

// ---- Playback ----------------------------------------------------------------

OSTREL_MEDIA_API void SetVolume(MediaContext* ctx, double volume) {
  if (ctx) ctx->volume = static_cast<float>(volume);
}

OSTREL_MEDIA_API int32_t InitializePlayback(MediaContext* ctx) {
  if (!ctx) return -1;
  return ostrel::media::initializePlayback(*ctx);
}

OSTREL_MEDIA_API int32_t Play(MediaContext* ctx) {
  if (!ctx) return -1;
  // play returns nothing, so the 0 below says that a context was given, not that playback is
  // running. Pause and StopPlayback answer the same way.
  ostrel::media::play(*ctx);
  return 0;
}

OSTREL_MEDIA_API int32_t Pause(MediaContext* ctx) {
  if (!ctx) return -1;
  ostrel::media::pause(*ctx);
  return 0;
}

OSTREL_MEDIA_API int32_t StopPlayback(MediaContext* ctx) {
  if (!ctx) return -1;
  ostrel::media::stopPlayback(*ctx);
  return 0;
}

OSTREL_MEDIA_API int32_t GetSyncedFrame(MediaContext* ctx, uint8_t* buffer, intptr_t, int32_t* width,
                                        int32_t* height, int32_t* bytesPerPixel, double* seconds) {
  if (!ctx) return -1;
  ostrel::media::SyncedFrameInfo info;
  const int32_t result = ostrel::media::getSyncedFrame(*ctx, buffer, &info);
  // Without a delivered picture the outputs keep what the caller had in them, so the size and time
  // of the last picture are not overwritten by an empty record.
  if (result != ostrel::media::kSyncedDelivered) return result;
  if (width) *width = info.width;
  if (height) *height = info.height;
  if (bytesPerPixel) *bytesPerPixel = info.bytesPerPixel;
  if (seconds) *seconds = info.seconds;
  return result;
}

OSTREL_MEDIA_API int32_t GetVideoTimeBase(MediaContext* ctx, int32_t* timeBaseNum, int32_t* timeBaseDen,
                                          int64_t* startTimestamp) {
  // A context without a video stream has no time base to give and is refused like a null one; the
  // outputs are then left alone.
  if (!ctx || !ctx->videoStream) return -1;
  if (timeBaseNum) *timeBaseNum = ctx->videoStream->time_base.num;
  if (timeBaseDen) *timeBaseDen = ctx->videoStream->time_base.den;
  // The start recorded in the context, not the stream's own start_time, which FFmpeg leaves at
  // AV_NOPTS_VALUE when it is unknown. It is in ticks of the time base above.
  if (startTimestamp) *startTimestamp = ctx->videoStartTimestamp;
  return 0;
}

OSTREL_MEDIA_API int32_t GetFrameTime(MediaContext* ctx, int64_t frameNumber, double* seconds) {
  if (!ctx || !seconds || !ctx->videoStream) return -1;
  // The number's instant, in seconds as the frames' own are computed
  // (frame_position.h).
  const AVRational tb = ctx->videoStream->time_base;
  // The instant is a fraction of ticks, `at` over `den`, so a frame number that falls between two
  // ticks keeps its part: 3003 over 2 in a time base of 1/1000 is 1501.5 ticks, or 1.5015 seconds.
  const ostrel::FrameInstant instant = ostrel::media::frameInstant(*ctx, frameNumber);
  *seconds = static_cast<double>(instant.at) / static_cast<double>(instant.den) * tb.num / tb.den;
  return 0;
}

OSTREL_MEDIA_API int32_t GetDroppedFrames(MediaContext* ctx, int64_t* dropped) {
  if (!ctx) return -1;
  // Read with an atomic load, so the count can be asked for while another thread is raising it.
  if (dropped) *dropped = ctx->droppedFrames.load();
  return 0;
}

OSTREL_MEDIA_API int32_t GetPlaybackClock(MediaContext* ctx, double* seconds) {
  if (!ctx || !seconds) return -1;
  *seconds = ostrel::media::playbackClock(*ctx);
  return 0;
}

// ---- Seek-and-prepare and sequential reading ----------------------------------

OSTREL_MEDIA_API int32_t SeekAndPrepare(MediaContext* ctx, int64_t frameNumber, intptr_t, intptr_t,
                                        double* outSeconds) {
  if (!ctx) return -1;
  return ostrel::media::seekAndPrepare(*ctx, frameNumber, outSeconds);
}

OSTREL_MEDIA_API int32_t ExportSeek(MediaContext* ctx, int64_t frameNumber, intptr_t, intptr_t,
                                    double* outSeconds) {
  // Tested here because the hold below dereferences the context; held, which makes this test
  // itself, is not used in these three calls.
  if (!ctx) return -1;
  return guarded(-5, [&] {
    // Declared inside the guarded body, so playback is released before the result reaches the
    // caller, and after an exception as well.
    PlaybackHold hold(*ctx);
    return ostrel::media::exportSeek(*ctx, frameNumber, outSeconds);
  });
}

OSTREL_MEDIA_API int32_t GetNextFrameSequential(MediaContext* ctx, intptr_t, intptr_t, double* outSeconds) {
  if (!ctx) return -1;
  // No frame number is passed, so what comes next follows from state kept with the context; the
  // hold covers the whole step.
  return guarded(-5, [&] {
    PlaybackHold hold(*ctx);
    return ostrel::media::nextFrameSequential(*ctx, outSeconds);
  });
}

OSTREL_MEDIA_API int32_t GetFrameFastForward(MediaContext* ctx, int64_t frameNumber, intptr_t, intptr_t,
                                             double* outSeconds) {
  if (!ctx) return -1;
  // Same frame as ExportSeek: the hold is taken within guarded, and -5 stands for an escaped
  // exception.
  return guarded(-5, [&] {
    PlaybackHold hold(*ctx);
    return ostrel::media::frameFastForward(*ctx, frameNumber, outSeconds);
  });
}

}  // extern "C"
