#include "tools/waveform.h"
#include "context/local_files.h"
#include "context/video_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "context/ffmpeg_ptr.h"
#include "context/time_line.h"
#include "context/video_stream.h"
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
//
// Bucket k lines up with video frame k: each frame is placed by its
// timestamp counted from the video's start, so sound that begins after the
// video (or has a gap) is preceded by silent samples, and sound before the
// video's start is left out. Timestamps within kTimestampJitterSeconds of
// where the samples already reach are taken as following on.
class MonoConverter {
 public:
  MonoConverter(SwrContext* resampler, WaveformBuckets& buckets, AVRational timeBase,
                double videoStartSeconds, int sampleRate)
      : resampler_(resampler),
        buckets_(buckets),
        timeBase_(timeBase),
        videoStart_(videoStartSeconds),
        sampleRate_(sampleRate) {}

  void convert(const AVFrame& frame) {
    const int room = reserve(frame.nb_samples);
    if (room <= 0) return;
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(samples_.data())};
    const int got = swr_convert(resampler_, out, room,
                                const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    if (got <= 0) return;
    const int64_t skip = placeFrame(frame, got);
    if (skip < got) buckets_.add(samples_.data() + skip, got - static_cast<int>(skip));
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
  // Places a frame of `count` samples: pads the buckets with silence up to
  // where it begins and returns how many of its first samples lie before
  // what the buckets already hold (or before the video's start).
  int64_t placeFrame(const AVFrame& frame, int64_t count) {
    int64_t start = next_;  // follows on from the previous frame
    const int64_t pts = frame.best_effort_timestamp;
    if (pts != AV_NOPTS_VALUE && timeBase_.num != 0) {
      const double at = (static_cast<double>(pts) * av_q2d(timeBase_) - videoStart_) * sampleRate_;
      const int64_t jitter = std::llround(kTimestampJitterSeconds * sampleRate_);
      if (at > -9.0e18 && at < 9.0e18 && std::llabs(std::llround(at) - next_) > jitter) {
        start = std::llround(at);  // a gap or an overlap: the timestamp decides
      }
    }
    next_ = start + count;
    const int64_t held = buckets_.samplesAdded();
    if (start > held) buckets_.addSilence(start - held);
    return std::clamp<int64_t>(held - start, 0, count);
  }

  int reserve(int inputSamples) {
    const int room = swr_get_out_samples(resampler_, inputSamples);
    if (room > 0 && samples_.size() < static_cast<size_t>(room)) samples_.resize(room);
    return room;
  }

  SwrContext* resampler_;
  WaveformBuckets& buckets_;
  AVRational timeBase_;
  double videoStart_;
  int sampleRate_;
  int64_t next_ = 0;  // where the previous frame ended, in samples from the video's start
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
  if (!decoder || avcodec_parameters_to_context(decoder.get(), audio->codecpar) < 0) return -5;
  // Frame times in the stream's time base, also where the decoder drops
  // the encoder's priming samples (it moves the time past them).
  decoder->pkt_timebase = audio->time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return -5;

  const int videoIndex = findVideoStream(input.get());
  if (videoIndex < 0) return -6;
  AVStream* video = input->streams[videoIndex];
  // Value k is frame number k's sound: the rate frame numbers count at in
  // a context of the same file (a variable-rate file's real average).
  const int64_t videoStartTimestamp = firstFrameTimestamp(input.get(), video);
  const AVRational frameRate = readVideoTimeline(input.get(), video, videoStartTimestamp, inputPath).rate;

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
  const double videoStart = static_cast<double>(videoStartTimestamp) * av_q2d(video->time_base);
  MonoConverter converter(resampler.get(), buckets, audio->time_base, videoStart, decoder->sample_rate);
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
