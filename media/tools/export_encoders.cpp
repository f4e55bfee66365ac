#include "tools/export_encoders.h"

#include <algorithm>
#include <cstring>

#include "context/ffmpeg_messages.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace ostrel::media {
namespace {

// Unwinding frees only what a smart pointer owns, so a raw AVDictionary must be freed before this
// is called.
[[noreturn]] void refuse(int32_t code, std::string message) { throw WriterFailure{code, std::move(message)}; }

// HD starts at 1280 x 720: the size from which video is BT.709 by
// convention, as the encoder pipe's export tags it.
AVColorSpace matrixFor(const ExportSettings& settings) {
  switch (settings.colorMatrix) {
    case AVCOL_SPC_BT709:
      return AVCOL_SPC_BT709;
    case AVCOL_SPC_SMPTE170M:
    // Both SD standards use the same matrix coefficients, so they share one answer.
    case AVCOL_SPC_BT470BG:
      return AVCOL_SPC_SMPTE170M;
    default:
      // Either side is enough: 960 x 720 gives BT.709, 720 x 576 gives SMPTE 170M.
      return settings.width >= 1280 || settings.height >= 720 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  }
}

bool listsFormat(const AVCodec& codec, AVPixelFormat format) {
  if (!codec.pix_fmts) return true;  // any format (rawvideo)
  for (const AVPixelFormat* f = codec.pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
    if (*f == format) return true;
  }
  return false;
}

AVPixelFormat choosePixelFormat(const ExportSettings& settings, const AVCodec& codec) {
  // listsFormat says yes when the encoder has no list, so pix_fmts[0] is read only when there is
  // one.
  if (settings.pixelFormat.empty()) {
    // 4:2:0 where the encoder takes it (what players expect), else the
    // encoder's own first format (ProRes: 4:2:2 10-bit).
    return listsFormat(codec, AV_PIX_FMT_YUV420P) ? AV_PIX_FMT_YUV420P : codec.pix_fmts[0];
  }
  const AVPixelFormat format = av_get_pix_fmt(settings.pixelFormat.c_str());
  // A name FFmpeg does not know is a bad option; a known format this encoder lacks is a refusal,
  // with its own code.
  if (format == AV_PIX_FMT_NONE) refuse(kWriterBadOptions, "unknown pixel format '" + settings.pixelFormat + "'");
  if (!listsFormat(codec, format)) {
    refuse(kWriterRefused, std::string(codec.name) + " does not take the pixel format " + settings.pixelFormat);
  }
  return format;
}

// Options the encoder did not take are an error, not a silent default.
void refuseLeftOptions(const AVCodec& codec, AVDictionary* left) {
  // An empty key with AV_DICT_IGNORE_SUFFIX matches any entry, so this finds the first one left
  // over.
  if (const AVDictionaryEntry* entry = av_dict_get(left, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
    // Built before the free, because the dictionary owns entry->key.
    const std::string message = std::string(codec.name) + " has no option '" + entry->key + "'";
    av_dict_free(&left);
    refuse(kWriterRefused, message);
  }
  av_dict_free(&left);
}

// Takes over `options`, which may be null, and frees it on every path; the caller's pointer must
// not be used afterwards. avcodec_open2 swaps the dictionary for one holding just the entries it
// did not use.
void openEncoder(AVCodecContext& encoder, const AVCodec& codec, AVDictionary* options) {
  forgetFfmpegError();
  const int opened = avcodec_open2(&encoder, &codec, &options);
  if (opened < 0) {
    av_dict_free(&options);
    refuse(kWriterRefused, ffmpegReason(std::string("cannot open the encoder ") + codec.name, opened));
  }
  refuseLeftOptions(codec, options);
}

void checkContainerHolds(const AVFormatContext& output, const AVCodec& codec) {
  // Only a plain 0 refuses. A negative result means FFmpeg cannot tell, and the codec is let
  // through.
  if (avformat_query_codec(output.oformat, codec.id, FF_COMPLIANCE_NORMAL) == 0) {
    refuse(kWriterRefused, std::string("the ") + output.oformat->name + " container cannot hold " + codec.name);
  }
}

}  // namespace

std::string ffmpegReason(const std::string& what, int status) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(status, text, sizeof text);
  std::string reason = what + ": " + text;
  const std::string logged = lastFfmpegError();
  // The logged message is added only when it does not already contain the status text, so the
  // reason does not say the same thing twice.
  if (!logged.empty() && logged.find(text) == std::string::npos) reason += " (" + logged + ")";
  return reason;
}

void OutputCloser::operator()(AVFormatContext* output) const {
  // avformat_free_context does not close pb, so it is closed first. With AVFMT_NOFILE the muxer
  // does its own I/O and pb is not ours to close.
  if (output->pb && !(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
  avformat_free_context(output);
}

OutputPtr makeOutput(const char* path, const ExportSettings& settings) {
  AVFormatContext* made = nullptr;
  // A null name makes FFmpeg guess the container from the path's extension. No file is opened
  // here; pb is left for later.
  const char* name = settings.container.empty() ? nullptr : settings.container.c_str();
  forgetFfmpegError();
  const int status = avformat_alloc_output_context2(&made, nullptr, name, path);
  if (!made) {
    if (name) refuse(kWriterRefused, "unknown container '" + settings.container + "'");
    refuse(kWriterRefused, ffmpegReason(std::string("cannot tell the container from the name ") + path, status));
  }
  return OutputPtr(made);
}

CodecContextPtr openVideoEncoder(const ExportSettings& settings, const AVFormatContext& output,
                                 AVColorSpace* colorspace) {
  const AVCodec* codec = avcodec_find_encoder_by_name(settings.videoCodec.c_str());
  if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) {
    refuse(kWriterRefused, "unknown video encoder '" + settings.videoCodec + "'");
  }
  checkContainerHolds(output, *codec);
  CodecContextPtr encoder(avcodec_alloc_context3(codec));
  if (!encoder) throw std::bad_alloc();
  encoder->width = settings.width;
  encoder->height = settings.height;
  encoder->time_base = av_inv_q(settings.frameRate);
  encoder->framerate = settings.frameRate;
  encoder->pix_fmt = choosePixelFormat(settings, *codec);
  encoder->thread_count = settings.threads;
#if defined(__SANITIZE_THREAD__)
  // FFmpeg 5.1's FFV1 encoder clears a buffer of its own from several slice
  // threads at once; the thread checker reports that inside libavcodec, and
  // no suppression can tell it from a race on a buffer of ours that the
  // encoder reads (the raw encoders copy the lent frame). Checked builds
  // encode FFV1 on one thread; the pictures decoded are the same.
  if (std::strcmp(codec->name, "ffv1") == 0) encoder->thread_count = 1;
#endif
  if (settings.videoBitrate > 0) encoder->bit_rate = settings.videoBitrate;
  *colorspace = matrixFor(settings);
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(encoder->pix_fmt);
  if (descriptor && !(descriptor->flags & AV_PIX_FMT_FLAG_RGB)) {
    // The tags say what the conversion used: the matrix, its primaries and
    // transfer, limited range.
    const bool hd = *colorspace == AVCOL_SPC_BT709;
    encoder->colorspace = *colorspace;
    encoder->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    encoder->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    encoder->color_range = AVCOL_RANGE_MPEG;
  }
  if (output.oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  if (!settings.videoOptions.empty() &&
      av_dict_parse_string(&options, settings.videoOptions.c_str(), "=", ":", 0) < 0) {
    av_dict_free(&options);
    refuse(kWriterBadOptions, "cannot read the encoder options '" + settings.videoOptions + "' (key=value:key=value)");
  }
  if (settings.crf >= 0) av_dict_set_int(&options, "crf", settings.crf, 0);
  if (!settings.preset.empty()) av_dict_set(&options, "preset", settings.preset.c_str(), 0);
  // x265 prints its settings on the console unless told otherwise; the
  // library prints nothing there.
  if (std::strcmp(codec->name, "libx265") == 0 && !av_dict_get(options, "x265-params", nullptr, 0)) {
    av_dict_set(&options, "x265-params", "log-level=error", 0);
  }
  openEncoder(*encoder, *codec, options);
  return encoder;
}

CodecContextPtr openAudioEncoder(const ExportSettings& settings, const AVFormatContext& output) {
  const AVCodec* codec = avcodec_find_encoder_by_name(settings.audioCodec.c_str());
  if (!codec || codec->type != AVMEDIA_TYPE_AUDIO) {
    refuse(kWriterRefused, "unknown audio encoder '" + settings.audioCodec + "'");
  }
  checkContainerHolds(output, *codec);
  CodecContextPtr encoder(avcodec_alloc_context3(codec));
  if (!encoder) throw std::bad_alloc();
  encoder->sample_rate = settings.audioFileRate;
  av_channel_layout_default(&encoder->ch_layout, settings.audioChannels);
  // Float where the encoder takes it (no conversion of the mix), else its
  // own first format.
  encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
      encoder->sample_fmt = *f;
      break;
    }
  }
  if (codec->supported_samplerates) {
    bool listed = false;
    for (const int* rate = codec->supported_samplerates; *rate; ++rate) listed = listed || *rate == settings.audioFileRate;
    if (!listed) {
      refuse(kWriterRefused, std::string(codec->name) + " does not take " + std::to_string(settings.audioFileRate) + " Hz");
    }
  }
  encoder->time_base = AVRational{1, settings.audioFileRate};
  encoder->thread_count = settings.threads;
  if (settings.audioBitrate > 0) encoder->bit_rate = settings.audioBitrate;
  if (output.oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  openEncoder(*encoder, *codec, nullptr);
  return encoder;
}

}  // namespace ostrel::media
