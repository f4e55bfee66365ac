/*
 * Switches the playback clock between a stored position and one derived from the audio written,
 * with startOutputClock seeding the written position from clockSeconds and freezeOutputClock
 * storing the heard time back there.
 */
#include "playback/output_clock.h"

#include <algorithm>

namespace ostrel::media {

namespace {

// The heard time; outputClockMutex held.
double heardNow(MediaContext& ctx) {
  const uint32_t unplayed = ctx.audioDevice ? ctx.audioDevice->delayFrames() : 0;
  // With 10.0 s written and 4800 frames unplayed at 48000 Hz, the heard time is 9.9 s.
  const double heard = ctx.writtenSeconds - static_cast<double>(unplayed) / ctx.outputSampleRate;
  // The device's estimate of a real device may waver by a period; the
  // clock never goes back within one run of writing.
  ctx.heardSeconds = std::max(ctx.heardSeconds, heard);
  return ctx.heardSeconds;
}

}  // namespace

void startOutputClock(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.outputClockMutex);
  // A repeated call must not reseed: clockSeconds trails writtenSeconds by the unplayed frames.
  if (ctx.outputLive) return;
  ctx.writtenSeconds = ctx.clockSeconds.load();
  ctx.heardSeconds = ctx.writtenSeconds;
  ctx.outputLive = true;
}

void freezeOutputClock(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.outputClockMutex);
  if (!ctx.outputLive) return;
  ctx.clockSeconds = heardNow(ctx);
  ctx.outputLive = false;
}

AudioResult releaseToDevice(MediaContext& ctx, uint32_t frames, BlockContent content) {
  std::lock_guard<std::mutex> lock(ctx.outputClockMutex);
  const AudioResult result = ctx.audioDevice->commitWrite(frames, content);
  // A failed commit leaves the position where it was.
  if (succeeded(result)) ctx.writtenSeconds += static_cast<double>(frames) / ctx.outputSampleRate;
  return result;
}

void moveOutputClock(MediaContext& ctx, double seconds) {
  std::lock_guard<std::mutex> lock(ctx.outputClockMutex);
  // heardSeconds stays, so after a move backwards readings hold still until the heard position
  // catches up.
  ctx.writtenSeconds = seconds;
}

double writtenSeconds(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.outputClockMutex);
  return ctx.writtenSeconds;
}

double playbackClock(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.outputClockMutex);
  if (ctx.outputLive) ctx.clockSeconds = heardNow(ctx);
  return ctx.clockSeconds.load();
}

}  // namespace ostrel::media
