#include "tools/waveform.h"
#include "context/local_files.h"
#include "context/video_stream.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "context/ffmpeg_ptr.h"
#include "tools/waveform_buckets.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace ostrel::media {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct ChannelLayoutHolder {
  AVChannelLayout layout{};
  ~ChannelLayoutHolder() { av_channel_layout_uninit(&layout); }
};

// The rate assumed when the video stream states no usable average rate.
constexpr AVRational kFallbackFrameRate{30000, 1001};

// Reports how far reading has come. `total` is the audio stream's duration
// (its time base) when known, else the container's (microseconds); packet
// times of every stream are brought into that same time base, so the
// reports climb evenly whichever stream a packet belongs to.
class ProgressReporter {
 public:
  ProgressReporter(WaveformProgressCallback callback, const AVFormatContext* input,
                   const AVStream* audio)
      : callback_(callback) {
    if (audio->duration > 0) {
      total_ = audio->duration;
      timeBase_ = audio->time_base;
    } else {
      total_ = input->duration;
      timeBase_ = AV_TIME_BASE_Q;
    }
  }

  // Called after each packet; reports only a time later than the last one.
  void packetDone(const AVPacket& packet, AVRational packetTimeBase) {
    if (!callback_ || total_ <= 0 || packet.pts == AV_NOPTS_VALUE) return;
    const int64_t at = av_rescale_q(packet.pts, packetTimeBase, timeBase_);
    if (at <= lastReported_) return;
    lastReported_ = at;
    callback_(std::min(at, total_), total_);
  }

  void finish() {
    if (callback_ && total_ > 0) callback_(total_, total_);
  }

 private:
  WaveformProgressCallback callback_;
  int64_t total_ = 0;
  AVRational timeBase_{1, 1};
  int64_t lastReported_ = -1;
};

// Mixes decoded audio down to mono 16-bit and hands it to the buckets. The
// output room is grown to whatever the converter may return for a frame, so
// the converter never keeps samples back, and it is drained at the end.
class MonoConverter {
 public:
  MonoConverter(SwrContext* resampler, WaveformBuckets& buckets)
      : resampler_(resampler), buckets_(buckets) {}

  void convert(const AVFrame& frame) {
    const int room = reserve(frame.nb_samples);
    if (room <= 0) return;
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples_.data())};
    const int got = swr_convert(resampler_, out, room,
                                const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (got > 0) buckets_.add(samples_.data(), got);
  }

  void drain() {
    // Each round returns what is buffered; the bound only guards the loop.
    for (int round = 0; round < 64; ++round) {
      const int room = reserve(0);
      if (room <= 0) return;
      uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples_.data())};
      const int got = swr_convert(resampler_, out, room, nullptr, 0);
      if (got <= 0) return;
      buckets_.add(samples_.data(), got);
    }
  }

 private:
  int reserve(int inputSamples) {
    const int room = swr_get_out_samples(resampler_, inputSamples);
    if (room > 0 && samples_.size() < static_cast<size_t>(room)) samples_.resize(room);
    return room;
  }

  SwrContext* resampler_;
  WaveformBuckets& buckets_;
  std::vector<int16_t> samples_;
};

// Sends one packet (null: end of input) and converts every frame that comes out.
void decodePacket(AVCodecContext* decoder, const AVPacket* packet, AVFrame* frame,
                  MonoConverter& converter) {
  if (avcodec_send_packet(decoder, packet) < 0) return;
  while (avcodec_receive_frame(decoder, frame) == 0) {
    converter.convert(*frame);
    av_frame_unref(frame);
  }
}

}  // namespace

int32_t generateWaveformFile(const char* inputPath, const char* outputPath,
                             WaveformProgressCallback progress) {
  AVFormatContext* opened = nullptr;
  if (openLocalInput(&opened, inputPath) != 0) return -1;
  FormatContextPtr input(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return -2;

  const int audioIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (audioIndex < 0) return -3;
  const AVStream* audio = input->streams[audioIndex];
  const AVCodec* codec = avcodec_find_decoder(audio->codecpar->codec_id);
  if (!codec) return -4;
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), audio->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0) {
    return -5;
  }

  const int videoIndex = findVideoStream(input.get());
  if (videoIndex < 0) return -6;
  AVRational frameRate = input->streams[videoIndex]->avg_frame_rate;
  if (frameRate.num <= 0 || frameRate.den <= 0) frameRate = kFallbackFrameRate;

  // A layout without channel order (some containers state only a count) is
  // read as the default layout of that count, which the mixer understands.
  ChannelLayoutHolder inputLayout, monoLayout;
  if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&inputLayout.layout, decoder->ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&inputLayout.layout, &decoder->ch_layout) < 0) {
    return -7;
  }
  av_channel_layout_default(&monoLayout.layout, 1);
  SwrContext* allocated = nullptr;
  const int configured = swr_alloc_set_opts2(&allocated, &monoLayout.layout, AV_SAMPLE_FMT_S16,
                                             decoder->sample_rate, &inputLayout.layout,
                                             decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
  SwrContextPtr resampler(allocated);
  if (configured < 0 || !resampler || swr_init(resampler.get()) < 0) return -7;

  FilePtr output(std::fopen(outputPath, "wb"));
  if (!output) return -8;

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return -9;

  WaveformBuckets buckets(output.get(), decoder->sample_rate, frameRate.num, frameRate.den);
  MonoConverter converter(resampler.get(), buckets);
  ProgressReporter reporter(progress, input.get(), audio);

  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == audioIndex) {
      decodePacket(decoder.get(), packet.get(), frame.get(), converter);
    }
    reporter.packetDone(*packet, input->streams[packet->stream_index]->time_base);
    av_packet_unref(packet.get());
  }
  // Samples still held by the decoder and the converter belong to the file too.
  decodePacket(decoder.get(), nullptr, frame.get(), converter);
  converter.drain();
  buckets.finish();
  output.reset();  // complete on disk before the host hears "done"
  reporter.finish();
  return 0;
}

}  // namespace ostrel::media
