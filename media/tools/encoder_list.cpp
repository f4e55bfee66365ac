#include "tools/encoder_list.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace ostrel::media {
namespace {

// A hardware encoder is worth offering only when it can be driven from a
// device context; encoders that need host-made frame pools are left out.
bool hasDeviceContextConfig(const AVCodec* codec) {
  for (int i = 0;; ++i) {
    const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
    if (!config) return false;
    if (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) return true;
  }
}

}  // namespace

std::string availableEncoders() {
  std::string list;
  void* iterator = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&iterator)) {
    if (!av_codec_is_encoder(codec) || std::strncmp(codec->name, "h264_", 5) != 0) continue;
    if (!hasDeviceContextConfig(codec)) continue;
    if (!list.empty()) list += ',';
    list += codec->name;
  }
  if (!list.empty()) list += ',';
  list += "libx264";
  return list;
}

std::string ffmpegVersionText() {
  const unsigned codecMajor = avcodec_version() >> 16;
  const unsigned formatMajor = avformat_version() >> 16;
  const unsigned utilMajor = avutil_version() >> 16;
  return "avcodec: " + std::to_string(codecMajor) + ", avformat: " + std::to_string(formatMajor) +
         ", avutil: " + std::to_string(utilMajor);
}

}  // namespace ostrel::media
