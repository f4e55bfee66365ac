// GetFrameAt on 1080p H.264 files with B-frames and AAC audio, against plain
// FFmpeg loops in the same run:
// - random fetches on a 2 s GOP clip and on a clip with x264's default key
//   frame interval (250 frames), against the FFmpeg seek-and-decode loop on
//   one thread (seek back to the key frame, flush, decode to the frame,
//   convert it to BGRA); goals: at most 1.1 on the short GOP, 0.5 on the
//   long one;
// - forward steps (n, n + 1, n + 2, ...) on the long GOP clip against one
//   frame of sequential reading (ExportSeek + GetNextFrameSequential) of the
//   same file; goal: at most 2.0;
// - every frame of the long GOP clip fetched by forward steps, and the random
//   fetches, must carry the pixels that sequential reading gives.
//
//   bench_frame_fetch [FILE] [FETCHES]
// FILE replaces the short GOP clip. The clips are made once with the ffmpeg
// program in the system's temporary folder.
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

// x264's defaults (key frames 250 frames apart, B-frames) with AAC: 20 s at
// 25 fps, so two key-frame intervals.
std::string makeLongGopClip() {
  return ostrel::bench::cachedClip("ostrel-bench-1080p-x264-defaults.mp4",
                                   "-f lavfi -i testsrc2=s=1920x1080:r=25:d=20 "
                                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=20 "
                                   "-c:v libx264 -pix_fmt yuv420p -c:a aac -b:a 128k");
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
    decoder->thread_count = 1;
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

uint64_t hashPixels(const std::vector<uint8_t>& pixels) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over 64-bit words
  const uint64_t* words = reinterpret_cast<const uint64_t*>(pixels.data());
  for (size_t i = 0; i < pixels.size() / 8; ++i) h = (h ^ words[i]) * 1099511628211ull;
  return h;
}

// A context on `path` writing into `target` (registered in `slot`); null
// unless it is a 1920 x 1080 clip of 100 frames or more.
MediaContext* openClip(const std::string& path, std::vector<uint8_t>& target, int slot, int64_t* frames) {
  target.assign(size_t(kWidth) * kHeight * 4, 0);
  SetGlobalVideoTargetPointer(slot, target.data(), kWidth, kHeight);
  MediaContext* ctx = nullptr;
  if (OpenMedia(path.c_str(), &ctx, 0, 1, slot) != 0) {
    std::fprintf(stderr, "bench_frame_fetch: OpenMedia failed on %s\n", path.c_str());
    return nullptr;
  }
  int32_t width = 0, height = 0;
  GetVideoInfo(ctx, &width, &height, nullptr, nullptr, frames);
  if (width != kWidth || height != kHeight || *frames < 100) {
    std::fprintf(stderr, "bench_frame_fetch: expected a 1920 x 1080 clip of 100+ frames\n");
    CloseMedia(ctx);
    return nullptr;
  }
  return ctx;
}

struct RandomResult {
  double ours = 1e300, theirs = 1e300;
  int mismatches = 0;
  bool ok = false;
};

// Random fetches of ours against the one-thread FFmpeg loop; the first few
// are checked to give the same pixels as the loop.
RandomResult randomFetches(const std::string& path, int fetches) {
  RandomResult result;
  std::vector<uint8_t> target;
  int64_t total = 0;
  MediaContext* ctx = openClip(path, target, 0, &total);
  if (!ctx) return result;
  Reference reference(path);
  if (!reference.scaler) {
    std::fprintf(stderr, "bench_frame_fetch: reference could not open %s\n", path.c_str());
    CloseMedia(ctx);
    return result;
  }
  std::mt19937 random(1080);
  std::vector<int64_t> frames(fetches);
  for (auto& n : frames) n = random() % (total - 1);
  for (int i = 0; i < std::min(fetches, 8); ++i) {
    GetFrameAt(ctx, frames[i], 0, 0, nullptr);
    reference.fetch(frames[i]);
    if (target != reference.pixels) ++result.mismatches;
  }
  for (int round = 0; round < kRounds; ++round) {
    result.ours = std::min(result.ours, meanMs(frames, [&](int64_t n) { GetFrameAt(ctx, n, 0, 0, nullptr); }));
    result.theirs = std::min(result.theirs, meanMs(frames, [&](int64_t n) { reference.fetch(n); }));
  }
  CloseMedia(ctx);
  result.ok = true;
  return result;
}

// The long GOP clip: sequential reading gives every frame's pixels (hashed)
// and the time per frame; forward steps over the whole clip, and random
// fetches, must give the same pixels.
struct LongGopResult {
  int64_t frames = 0;
  double sequentialMs = 0, stepMs = 0;
  int stepMismatches = 0, randomMismatches = 0, unfetched = 0;
  bool ok = false;
};

LongGopResult longGop(const std::string& path, int fetches) {
  LongGopResult result;
  std::vector<uint8_t> target;
  int64_t total = 0;
  MediaContext* ctx = openClip(path, target, 1, &total);
  if (!ctx) return result;
  std::vector<uint64_t> sequential;
  const auto start = Clock::now();
  int32_t rc = ExportSeek(ctx, 0, 0, 0, nullptr);
  while (rc == 1 || rc == 0) {
    if (rc == 1) sequential.push_back(hashPixels(target));
    rc = GetNextFrameSequential(ctx, 0, 0, nullptr);
  }
  result.sequentialMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() /
                        std::max<size_t>(1, sequential.size());
  CloseMedia(ctx);
  result.frames = static_cast<int64_t>(sequential.size());

  ctx = openClip(path, target, 1, &total);
  if (!ctx) return result;
  // Forward steps from frame 0 to the last, timed, then checked.
  std::vector<uint64_t> stepped(sequential.size());
  const auto stepStart = Clock::now();
  for (int64_t n = 0; n < result.frames; ++n) {
    if (GetFrameAt(ctx, n, 0, 0, nullptr) != 0) {
      ++result.unfetched;
      continue;
    }
    stepped[n] = hashPixels(target);
  }
  result.stepMs = std::chrono::duration<double, std::milli>(Clock::now() - stepStart).count() /
                  std::max<int64_t>(1, result.frames);
  for (int64_t n = 0; n < result.frames; ++n) result.stepMismatches += stepped[n] != sequential[n];
  std::mt19937 random(250);
  for (int i = 0; i < fetches; ++i) {
    const int64_t n = random() % result.frames;
    if (GetFrameAt(ctx, n, 0, 0, nullptr) != 0) ++result.unfetched;
    else if (hashPixels(target) != sequential[n]) ++result.randomMismatches;
  }
  CloseMedia(ctx);
  result.ok = true;
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  const std::string path = argc > 1 ? argv[1] : makeClip();
  const std::string longPath = makeLongGopClip();
  const int fetches = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
  if (path.empty() || longPath.empty()) {
    std::fprintf(stderr, "bench_frame_fetch: could not make the clips (is ffmpeg installed?)\n");
    return 1;
  }
  const RandomResult shortGop = randomFetches(path, fetches);
  const RandomResult longRandom = randomFetches(longPath, fetches);
  const LongGopResult steps = longGop(longPath, fetches);
  if (!shortGop.ok || !longRandom.ok || !steps.ok) return 1;

  std::printf("random GetFrameAt, %d fetches, best of %d rounds; reference: FFmpeg loop on one thread\n",
              fetches, kRounds);
  std::printf("  %s\n", path.c_str());
  std::printf("    GetFrameAt         %8.2f ms per fetch\n", shortGop.ours);
  std::printf("    FFmpeg reference   %8.2f ms per fetch\n", shortGop.theirs);
  std::printf("    ratio              %8.3f  (goal <= 1.1)\n", shortGop.ours / shortGop.theirs);
  std::printf("  %s (x264 default key frames)\n", longPath.c_str());
  std::printf("    GetFrameAt         %8.2f ms per fetch\n", longRandom.ours);
  std::printf("    FFmpeg reference   %8.2f ms per fetch\n", longRandom.theirs);
  std::printf("    ratio              %8.3f  (goal <= 0.5)\n", longRandom.ours / longRandom.theirs);
  std::printf("forward steps over all %lld frames of the long GOP clip\n", static_cast<long long>(steps.frames));
  std::printf("    GetFrameAt n, n+1  %8.2f ms per step\n", steps.stepMs);
  std::printf("    sequential reading %8.2f ms per frame\n", steps.sequentialMs);
  std::printf("    ratio              %8.3f  (goal <= 2.0)\n", steps.stepMs / steps.sequentialMs);
  std::printf("    frames not fetched %d; differing from sequential reading: %d stepped, %d random\n",
              steps.unfetched, steps.stepMismatches, steps.randomMismatches);
  const int mismatches = shortGop.mismatches + longRandom.mismatches;
  if (mismatches) std::printf("  WARNING: %d of the checked frames differ from the reference\n", mismatches);
  return mismatches || steps.unfetched || steps.stepMismatches || steps.randomMismatches ? 1 : 0;
}
