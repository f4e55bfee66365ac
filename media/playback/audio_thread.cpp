// The audio thread: decodes the audio packets, converts them to 16-bit stereo
// at 48 kHz, applies the volume and writes them into the audio endpoint. It is
// the master clock of playback (clockSeconds) and pauses playback when the
// file has ended and no audio is left.
#include <algorithm>
#include <chrono>
#include <thread>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/samplefmt.h>
}

#include "context/log_bridge.h"
#include "context/resampler.h"
#include "platform/thread_priority.h"
#include "playback/handoff.h"
#include "playback/playback_threads.h"
#include "playback/sample_volume.h"

namespace ostrel::media {

namespace {

constexpr auto kIdleSleep = std::chrono::milliseconds(10);
// Bounds each wait for a packet and for the device, so a stop, a pause and
// the end of the file are noticed.
constexpr auto kPacketWait = std::chrono::milliseconds(100);
constexpr auto kDeviceWait = std::chrono::milliseconds(100);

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

// Writes `frames` converted frames into the endpoint, waiting on its event
// whenever the buffer is full. False when the endpoint failed.
bool writeToDevice(MediaContext& ctx, const int16_t* samples, uint32_t frames) {
  const uint32_t channels = ctx.outputChannels;
  while (frames > 0 && keepWriting(ctx)) {
    uint32_t padding = 0;
    if (failed(ctx.audioClient->GetCurrentPadding(&padding))) return false;
    const uint32_t free = ctx.deviceBufferFrames > padding ? ctx.deviceBufferFrames - padding : 0;
    if (free == 0) {
      ctx.audioEvent->waitFor(kDeviceWait);
      continue;
    }
    const uint32_t n = std::min(free, frames);
    uint8_t* block = nullptr;
    if (failed(ctx.renderClient->GetBuffer(n, &block)) || !block) continue;
    applyVolume(samples, reinterpret_cast<int16_t*>(block), static_cast<size_t>(n) * channels, ctx.volume.load());
    ctx.renderClient->ReleaseBuffer(n, 0);
    samples += static_cast<size_t>(n) * channels;
    frames -= n;
  }
  return true;
}

enum class FrameOutcome { Written, Failed };

// Clock, resampler check, conversion and output of one decoded frame.
FrameOutcome playFrame(MediaContext& ctx, const AVFrame& frame) {
  const AVRational tb = ctx.audioStream->time_base;
  if (frame.pts != AV_NOPTS_VALUE) {
    ctx.clockSeconds = tb.num == 0 ? 0.0 : static_cast<double>(frame.pts) * tb.num / tb.den;
  }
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
  if (!writeToDevice(ctx, reinterpret_cast<const int16_t*>(buffer.get()), static_cast<uint32_t>(converted))) {
    return FrameOutcome::Failed;
  }
  return FrameOutcome::Written;
}

void idleDevice(MediaContext& ctx) {
  std::this_thread::sleep_for(kIdleSleep);
  ctx.audioClient->Stop();
  ctx.audioClient->Reset();
  ctx.audioClient->Start();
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

}  // namespace

void runAudioThread(MediaContext& ctx) {
  LogMessage("Audio Thread: Started.");
  const ThreadPriorityToken priority = raiseAudioThreadPriority();
  FramePtr working(av_frame_alloc());
  if (!working || !ctx.audioClient || !ctx.renderClient || !ctx.audioEvent) failPlayback(ctx);
  if (ctx.audioClient) ctx.audioClient->Start();
  while (!ctx.stopRequested) {
    if (!mayWork(ctx, ctx.audioIdle)) {
      ctx.audioIdle = true;
      idleDevice(ctx);
      continue;
    }
    PacketPtr packet;
    {
      std::unique_lock<std::mutex> lock(ctx.packetQueueMutex);
      const bool arrived = ctx.packetQueueCond.wait_for(lock, kPacketWait, [&] {
        return !ctx.audioPacketQueue.empty() || ctx.stopRequested || !ctx.running;
      });
      if (ctx.stopRequested) break;
      if (!ctx.running) continue;  // a hand-off: go idle without taking work
      if (!arrived) {
        if (ctx.demuxAtEnd) ctx.paused = true;  // the end of playback
        continue;
      }
      if (ctx.audioPacketQueue.empty()) continue;
      packet = std::move(ctx.audioPacketQueue.front());
      ctx.audioPacketQueue.pop_front();
    }
    ctx.packetQueueCond.notify_all();
    if (!packet) continue;
    avcodec_send_packet(ctx.audioDecoder.get(), packet.get());
    // Frames are received also after a refused packet, so a decoder whose
    // output was left unread by a pause does not refuse every later packet.
    while (!ctx.stopRequested && avcodec_receive_frame(ctx.audioDecoder.get(), working.get()) == 0) {
      const bool write = keepWriting(ctx);
      const FrameOutcome outcome = write ? playFrame(ctx, *working) : FrameOutcome::Written;
      av_frame_unref(working.get());
      if (outcome == FrameOutcome::Failed) {
        failPlayback(ctx);
        break;
      }
    }
  }
  if (ctx.audioClient) ctx.audioClient->Stop();
  working.reset();
  revertThreadPriority(priority);
  ctx.audioIdle = true;
  LogMessage("Audio Thread: Finished.");
}

}  // namespace ostrel::media
