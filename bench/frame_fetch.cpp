// Random GetFrameAt over a 1080p H.264 file (2 s GOP, B-frames, AAC audio)
// against a reference loop in the same run that does the same work with
// plain FFmpeg calls: seek back to the key frame, flush, decode to the frame,
// convert it to BGRA. Prints the mean milliseconds per fetch of both and
// their ratio (goal: at most 1.1).
//
//   bench_frame_fetch [FILE] [FETCHES]
// Without FILE the clip is made once with the ffmpeg program in the
// system's temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <ostrel/media.h>

#include "bench/bench_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kRounds = 3;

std::string makeClip() {
  return ostrel::bench::cachedClip("ostrel-bench-1080p-gop50.mp4",
                                   "-f lavfi -i testsrc2=s=1920x1080:r=25:d=20 "
                                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 "
                                   "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -bf 3 -c:a aac -b:a 128k");
}

// The reference: the same seek-and-decode with plain FFmpeg calls.
struct Reference {
  AVFormatContext* format = nullptr;
  AVCodecContext* decoder = nullptr;
  SwsContext* scaler = nullptr;
  AVStream* stream = nullptr;
  int index = -1;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kWidth) * kHeight * 4);

  explicit Reference(const std::string& path) {
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return;
    avformat_find_stream_info(format, nullptr);
    index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    avcodec_open2(decoder, codec, nullptr);
    scaler = sws_getContext(decoder->width, decoder->height, decoder->pix_fmt, kWidth, kHeight,
                            AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
  }
  ~Reference() {
    sws_freeContext(scaler);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    av_packet_free(&packet);
    av_frame_free(&frame);
  }

  // Returns the delivered frame's timestamp, or -1.
  int64_t fetch(int64_t frameNumber) {
    const int64_t target = av_rescale_q(
        frameNumber, AVRational{stream->avg_frame_rate.den, stream->avg_frame_rate.num},
        stream->time_base);
    if (av_seek_frame(format, index, target, AVSEEK_FLAG_BACKWARD) < 0) return -1;
    avcodec_flush_buffers(decoder);
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) {
        while (avcodec_receive_frame(decoder, frame) == 0) {
          if (frame->best_effort_timestamp >= target) {
            uint8_t* planes[4] = {pixels.data()};
            const int pitches[4] = {kWidth * 4};
            sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, pitches);
            const int64_t ts = frame->best_effort_timestamp;
            av_frame_unref(frame);
            av_packet_unref(packet);
            return ts;
          }
          av_frame_unref(frame);
        }
      }
      av_packet_unref(packet);
    }
    return -1;
  }
};

template <typename Fetch>
double meanMs(const std::vector<int64_t>& frames, Fetch&& fetch) {
  const auto start = Clock::now();
  for (int64_t n : frames) fetch(n);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / frames.size();
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  const std::string path = argc > 1 ? argv[1] : makeClip();
  const int fetches = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
  if (path.empty()) {
    std::fprintf(stderr, "bench_frame_fetch: could not make the clip (is ffmpeg installed?)\n");
    return 1;
  }

  std::vector<uint8_t> target(size_t(kWidth) * kHeight * 4);
  SetGlobalVideoTargetPointer(0, target.data(), kWidth, kHeight);
  MediaContext* ctx = nullptr;
  if (OpenMedia(path.c_str(), &ctx, 0, 1, 0) != 0) {
    std::fprintf(stderr, "bench_frame_fetch: OpenMedia failed on %s\n", path.c_str());
    return 1;
  }
  int32_t width = 0, height = 0;
  int64_t total = 0;
  GetVideoInfo(ctx, &width, &height, nullptr, nullptr, &total);
  if (width != kWidth || height != kHeight || total < 100) {
    std::fprintf(stderr, "bench_frame_fetch: expected a 1920 x 1080 clip of 100+ frames\n");
    CloseMedia(ctx);
    return 1;
  }
  Reference reference(path);
  if (!reference.scaler) {
    std::fprintf(stderr, "bench_frame_fetch: reference could not open %s\n", path.c_str());
    CloseMedia(ctx);
    return 1;
  }

  std::mt19937 random(1080);
  std::vector<int64_t> frames(fetches);
  for (auto& n : frames) n = random() % (total - 1);

  // Same frames, same pixels: the two loops must do the same work.
  int mismatches = 0;
  for (int i = 0; i < std::min(fetches, 8); ++i) {
    GetFrameAt(ctx, frames[i], 0, 0, nullptr);
    reference.fetch(frames[i]);
    if (target != reference.pixels) ++mismatches;
  }

  double ours = 1e300, theirs = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    ours = std::min(ours, meanMs(frames, [&](int64_t n) { GetFrameAt(ctx, n, 0, 0, nullptr); }));
    theirs = std::min(theirs, meanMs(frames, [&](int64_t n) { reference.fetch(n); }));
  }
  CloseMedia(ctx);

  std::printf("random GetFrameAt, %s, %d fetches, best of %d rounds\n", path.c_str(), fetches,
              kRounds);
  std::printf("  GetFrameAt           %8.2f ms per fetch\n", ours);
  std::printf("  FFmpeg reference     %8.2f ms per fetch\n", theirs);
  std::printf("  ratio                %8.3f  (goal <= 1.1)\n", ours / theirs);
  if (mismatches) std::printf("  WARNING: %d of the checked frames differ from the reference\n", mismatches);
  return mismatches ? 1 : 0;
}
