// The encoders and the container of an export, set up from the caller's
// options: the video encoder by name with its pixel format, rate control
// (CRF or bit rate), preset, further options and colour tags; the audio
// encoder (AAC, Opus, PCM, ...) with its rate, channels and bit rate; the
// muxer by name or by the file's extension. Every refusal carries FFmpeg's
// reason.
#pragma once

#include <cstdint>
#include <string>

#include "context/ffmpeg_ptr.h"

namespace ostrel::media {

// A failure of the writer: the export's result code and its message.
struct WriterFailure {
  int32_t code;
  std::string message;
};

// Result codes of the writer's exports.
inline constexpr int32_t kWriterBadArgument = -1;
inline constexpr int32_t kWriterBadOptions = -2;
inline constexpr int32_t kWriterRefused = -3;
inline constexpr int32_t kWriterOutputFailed = -4;

// The caller's options, checked and with their defaults filled in.
struct ExportSettings {
  int width = 0, height = 0;
  AVRational frameRate{0, 1};
  int threads = 0;
  std::string container, videoCodec = "libx264", pixelFormat, preset, videoOptions;
  int crf = -1;
  int colorMatrix = 0;  // H.273 code; 0: BT.709 from 1280 x 720 up, BT.601 below
  int64_t videoBitrate = 0;
  std::string audioCodec;  // empty: no sound
  int audioRate = 48000, audioChannels = 2;
  int audioFileRate = 48000;  // the encoder's: the sound is resampled from audioRate
  int64_t audioBitrate = 0;
};

// "what: FFmpeg's text for status (and the line FFmpeg logged about it)".
std::string ffmpegReason(const std::string& what, int status);

// The output context for `path` (its file is not opened yet). Raises a
// WriterFailure.
struct OutputCloser {
  void operator()(AVFormatContext* output) const;
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;
OutputPtr makeOutput(const char* path, const ExportSettings& settings);

// An opened video encoder for the output. The chosen 4:2:0 matrix goes to
// *colorspace (AVCOL_SPC_BT709 or AVCOL_SPC_SMPTE170M), also for an RGB
// encoder, which is not tagged.
CodecContextPtr openVideoEncoder(const ExportSettings& settings, const AVFormatContext& output,
                                 AVColorSpace* colorspace);

// An opened audio encoder for the output.
CodecContextPtr openAudioEncoder(const ExportSettings& settings, const AVFormatContext& output);

}  // namespace ostrel::media
