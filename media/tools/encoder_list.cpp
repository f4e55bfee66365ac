#include "tools/encoder_list.h"

#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include "context/ffmpeg_messages.h"
#include "context/ffmpeg_ptr.h"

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

// Whether the encoder opens here as the proxy opens it (4:2:0 in memory,
// every frame a key frame). FFmpeg builds carry NVENC, QSV and the like
// whether or not the machine has the device or its driver; only opening one
// tells. 640 x 360 is above every hardware encoder's smallest picture.
bool opensHere(const AVCodec* codec) {
  CodecContextPtr encoder(avcodec_alloc_context3(codec));
  if (!encoder) return false;
  encoder->width = 640;
  encoder->height = 360;
  encoder->gop_size = 1;
  encoder->bit_rate = 2000000;
  encoder->time_base = AVRational{1, 25};
  encoder->framerate = AVRational{25, 1};
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  return avcodec_open2(encoder.get(), codec, nullptr) >= 0;
}

std::string probeEncoders() {
  std::string list;
  void* iterator = nullptr;
  while (const AVCodec* codec = av_codec_iterate(&iterator)) {
    if (!av_codec_is_encoder(codec) || std::strncmp(codec->name, "h264_", 5) != 0) continue;
    if (!hasDeviceContextConfig(codec) || !opensHere(codec)) continue;
    if (!list.empty()) list += ',';
    list += codec->name;
  }
  // The probes' refusals are no failure of the caller's.
  forgetFfmpegError();
  if (!list.empty()) list += ',';
  list += "libx264";
  return list;
}

}  // namespace

std::string availableEncoders() {
  // Opening a hardware encoder loads its driver (tens of milliseconds when
  // present), and the devices of a machine do not come and go while a
  // program runs: probed once per process.
  static std::once_flag probed;
  static std::string list;
  std::call_once(probed, [] { list = probeEncoders(); });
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
