// The audio thread: decodes the audio packets, converts them to 16-bit stereo
// at 48 kHz, applies the volume and writes them into the audio endpoint, each
// frame at its place on the time line, with silence wherever the file has no
// sound: before late audio, in gaps, after audio that ends before the video,
// and throughout a file without audio. What it writes is the master clock of
// playback (output_clock.h); it pauses playback once sound and video have
// both been played to their end.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <thread>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include "context/log_bridge.h"
#include "context/resampler.h"
#include "context/time_line.h"
#include "platform/thread_priority.h"
#include "playback/handoff.h"
#include "playback/output_clock.h"
#include "playback/playback_threads.h"
#include "playback/sample_volume.h"

namespace ostrel::media {

namespace {

constexpr auto kIdleSleep = std::chrono::milliseconds(10);
// Bounds each wait for a packet and for the device, so a stop, a pause and
// the end of the file are noticed.
constexpr auto kPacketWait = std::chrono::milliseconds(100);
constexpr auto kDeviceWait = std::chrono::milliseconds(100);
// Silence goes out in blocks of 10 ms, so a packet that arrives meanwhile is
// looked at within a device period.
constexpr uint32_t kSilenceBlockFrames = 480;
// How far behind the demuxer's reading an audio packet may still turn up:
// MP4 readers take samples within a second of each other in file order.
constexpr double kInterleaveSlopSeconds = 2.0;

// Rebuilds the resampler when the frame's layout, format or rate differs from
// what it was built for (a stream may change them mid-way). False when the
// rebuild failed.
bool matchResampler(MediaContext& ctx, const AVFrame& frame) {
  const uint64_t mask = channelLayoutMask(frame.ch_layout);
  if (ctx.resampler && mask == ctx.resamplerInputLayout && frame.format == ctx.resamplerInputFormat &&
      frame.sample_rate == ctx.resamplerInputRate) {
    return true;
  }
  ctx.resampler.reset();
  ctx.resampler = makeResampler(ctx, frame.ch_layout, static_cast<AVSampleFormat>(frame.format), frame.sample_rate);
  if (!ctx.resampler) return false;
  ctx.resamplerInputLayout = mask;
  ctx.resamplerInputFormat = frame.format;
  ctx.resamplerInputRate = frame.sample_rate;
  return true;
}

bool keepWriting(const MediaContext& ctx) {
  // A pause or a hand-off discards the device buffer anyway; the rest of the
  // frame is dropped rather than waited for.
  return !ctx.stopRequested && ctx.running && !ctx.paused;
}

// Writes `frames` frames into the endpoint, waiting on its event whenever
// the buffer is full: the converted samples, or silence when `samples` is
// null. False when the endpoint failed.
bool writeToDevice(MediaContext& ctx, const int16_t* samples, uint32_t frames) {
  const uint32_t channels = ctx.outputChannels;
  while (frames > 0 && keepWriting(ctx)) {
    const uint32_t padding = ctx.audioDevice->queuedFrames();
    const uint32_t free = ctx.deviceBufferFrames > padding ? ctx.deviceBufferFrames - padding : 0;
    if (free == 0) {
      ctx.audioEvent->waitFor(kDeviceWait);
      continue;
    }
    const uint32_t n = std::min(free, frames);
    uint8_t* block = nullptr;
    if (!succeeded(ctx.audioDevice->beginWrite(n, &block)) || !block) continue;
    if (samples) {
      applyVolume(samples, reinterpret_cast<int16_t*>(block), static_cast<size_t>(n) * channels, ctx.volume.load());
      samples += static_cast<size_t>(n) * channels;
    }
    releaseToDevice(ctx, n, samples ? BlockContent::AsWritten : BlockContent::Silence);
    frames -= n;
  }
  return true;
}

// Output frames from the written position to `seconds` (negative when
// `seconds` lies behind it).
int64_t framesUntil(MediaContext& ctx, double seconds) {
  const double frames = (seconds - writtenSeconds(ctx)) * ctx.outputSampleRate;
  if (!(frames < 9.0e18)) return INT64_MAX;  // also an unbounded horizon
  if (!(frames > -9.0e18)) return INT64_MIN;
  return std::llround(frames);
}

enum class FrameOutcome { Written, Failed };

// Resampler check, conversion and output of one decoded frame, placed on the
// time line at its timestamp: a gap before it is played as silence, and what
// of it lies well behind the written position (sound before the video's
// start or before a seek's target) is left out.
FrameOutcome playFrame(MediaContext& ctx, const AVFrame& frame) {
  if (!matchResampler(ctx, frame)) return FrameOutcome::Failed;
  const int capacity = static_cast<int>(
      av_rescale_rnd(frame.nb_samples, ctx.outputSampleRate, frame.sample_rate, AV_ROUND_UP));
  const int bytes = av_samples_get_buffer_size(nullptr, ctx.outputChannels, capacity, AV_SAMPLE_FMT_S16, 1);
  if (bytes <= 0) return FrameOutcome::Failed;
  AvBufferPtr buffer(static_cast<uint8_t*>(av_malloc(bytes)));
  if (!buffer) return FrameOutcome::Failed;
  uint8_t* out = buffer.get();
  const int converted = swr_convert(ctx.resampler.get(), &out, capacity,
                                    const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  if (converted <= 0) return FrameOutcome::Written;
  const int16_t* samples = reinterpret_cast<const int16_t*>(buffer.get());
  uint32_t frames = static_cast<uint32_t>(converted);
  if (frame.pts != AV_NOPTS_VALUE) {
    const AVRational tb = ctx.audioStream->time_base;
    const double start = tb.num == 0 ? 0.0 : static_cast<double>(frame.pts) * tb.num / tb.den;
    // Within the jitter the frame follows on and the clock takes its time.
    const int64_t offset = framesUntil(ctx, start);
    const int64_t jitter = std::llround(kTimestampJitterSeconds * ctx.outputSampleRate);
    if (offset > jitter) {
      if (!writeToDevice(ctx, nullptr, static_cast<uint32_t>(std::min<int64_t>(offset, UINT32_MAX)))) {
        return FrameOutcome::Failed;
      }
    } else if (offset < -jitter) {
      const uint32_t behind = static_cast<uint32_t>(std::min<int64_t>(-offset, frames));
      samples += static_cast<size_t>(behind) * ctx.outputChannels;
      frames -= behind;
    } else {
      moveOutputClock(ctx, start);
    }
  }
  return writeToDevice(ctx, samples, frames) ? FrameOutcome::Written : FrameOutcome::Failed;
}

// How far silence may be written now, with no audio packet at hand:
//  - once the audio has ended (the file has, and no packet is left; or there
//    is no audio), up to the end of the video: unbounded while the video is
//    still being decoded, then to the end of its last picture;
//  - before that, up to where the demuxer has read without finding audio,
//    less how far apart containers interleave the streams;
//  - never behind the written position (the result is then not ahead of it).
double silenceHorizon(MediaContext& ctx, bool audioEnded) {
  if (audioEnded) return ctx.videoFinished ? ctx.videoEndSeconds.load() : HUGE_VAL;
  return ctx.demuxedSeconds.load() - kInterleaveSlopSeconds;
}

bool audioEnded(const MediaContext& ctx) {
  // packetQueueMutex held.
  return ctx.audioStreamIndex < 0 || (ctx.demuxAtEnd && ctx.audioPacketQueue.empty());
}

// The end of playback: the audio has ended, the video has been decoded to
// its end, silence reaches it, and the endpoint has played everything.
bool playedToTheEnd(MediaContext& ctx) {
  if (!ctx.videoFinished || writtenSeconds(ctx) < ctx.videoEndSeconds.load() - 0.5 / ctx.outputSampleRate) {
    return false;
  }
  return ctx.audioDevice->delayFrames() == 0;
}

// Rests for the idle period, or until Play (which sets the flags under
// packetQueueMutex and then wakes packetQueueCond): the sound, and with it
// the clock, starts at once instead of up to a period after Play.
void idleDevice(MediaContext& ctx) {
  {
    std::unique_lock<std::mutex> lock(ctx.packetQueueMutex);
    ctx.packetQueueCond.wait_for(lock, kIdleSleep,
                                 [&] { return (ctx.running && !ctx.paused) || ctx.stopRequested; });
  }
  ctx.audioDevice->pause();
  ctx.audioDevice->flush();
  ctx.audioDevice->start();
}

// Endpoint failures end all playback of the context; it stays usable for
// frame access and CloseMedia.
void failPlayback(MediaContext& ctx) {
  {
    std::lock_guard<std::mutex> lock(ctx.packetQueueMutex);
    ctx.stopRequested = true;
  }
  ctx.packetQueueCond.notify_all();
}

// Decodes one packet and plays every frame it yields. False when playback
// must end.
bool playPacket(MediaContext& ctx, AVFrame* working, const AVPacket* packet) {
  avcodec_send_packet(ctx.audioDecoder.get(), packet);
  // Frames are received also after a refused packet, so a decoder whose
  // output was left unread by a pause does not refuse every later packet.
  while (!ctx.stopRequested && avcodec_receive_frame(ctx.audioDecoder.get(), working) == 0) {
    const FrameOutcome outcome = keepWriting(ctx) ? playFrame(ctx, *working) : FrameOutcome::Written;
    av_frame_unref(working);
    if (outcome == FrameOutcome::Failed) return false;
  }
  return true;
}

}  // namespace

void runAudioThread(MediaContext& ctx) {
  LogMessage("Audio Thread: Started.");
  const ThreadPriorityToken priority = raiseAudioThreadPriority();
  FramePtr working(av_frame_alloc());
  if (!working || !ctx.audioDevice || !ctx.audioEvent) failPlayback(ctx);
  if (ctx.audioDevice) ctx.audioDevice->start();
  while (!ctx.stopRequested) {
    if (!mayWork(ctx, ctx.audioIdle)) {
      freezeOutputClock(ctx);
      ctx.audioIdle = true;
      idleDevice(ctx);
      continue;
    }
    startOutputClock(ctx);
    PacketPtr packet;
    bool ended = false;
    double horizon = 0.0;
    {
      std::unique_lock<std::mutex> lock(ctx.packetQueueMutex);
      // Silence is due while nothing is queued: wait for no packet then.
      const auto wait = [&] {
        ended = audioEnded(ctx);
        horizon = silenceHorizon(ctx, ended);
        return framesUntil(ctx, horizon) > 0 ? std::chrono::milliseconds(0) : kPacketWait;
      };
      ctx.packetQueueCond.wait_for(lock, wait(), [&] {
        return !ctx.audioPacketQueue.empty() || ctx.stopRequested || !ctx.running;
      });
      if (ctx.stopRequested) break;
      if (!ctx.running) continue;  // a hand-off: go idle without taking work
      if (!ctx.audioPacketQueue.empty()) {
        packet = std::move(ctx.audioPacketQueue.front());
        ctx.audioPacketQueue.pop_front();
      } else {
        ended = audioEnded(ctx);
        horizon = silenceHorizon(ctx, ended);
      }
    }
    bool ok = true;
    if (packet) {
      ctx.packetQueueCond.notify_all();
      ok = playPacket(ctx, working.get(), packet.get());
    } else if (const int64_t silence = framesUntil(ctx, horizon); silence > 0) {
      ok = writeToDevice(ctx, nullptr, static_cast<uint32_t>(std::min<int64_t>(silence, kSilenceBlockFrames)));
    } else if (ended) {
      if (playedToTheEnd(ctx)) {
        ctx.paused = true;  // the end of playback
      } else {
        ctx.audioEvent->waitFor(kDeviceWait);  // the endpoint plays out
      }
    }
    if (!ok) failPlayback(ctx);
  }
  if (ctx.audioDevice) ctx.audioDevice->pause();
  working.reset();
  revertThreadPriority(priority);
  ctx.audioIdle = true;
  LogMessage("Audio Thread: Finished.");
}

}  // namespace ostrel::media
