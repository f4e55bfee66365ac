// Soak: 16 contexts playing at once, steered at random by two host threads
// (Play, Pause, SeekAndPrepare, StopPlayback, SetVolume) that also pull
// GetSyncedFrame from every context, with the log callback registered. No
// call may block for long (a watchdog names the stuck call), every result
// must be a documented one, and memory must come back to where it was once
// the queues are emptied.
//
// OSTREL_SOAK_SECONDS sets the length (10 s by default; the test command
// runs it so, also under ThreadSanitizer). A long soak:
//   OSTREL_SOAK_SECONDS=600 build/bin/media_playback_soak_test
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"

namespace {

using ostrel::test::fixturePath;
using Clock = std::chrono::steady_clock;

constexpr int kContexts = 16;
constexpr int kHostThreads = 2;
constexpr int kFirstSlot = 10;
// A call that takes this long is stuck: the longest documented waits
// (StopPlayback's settling, the seek's hand-off and pre-fill) are far
// shorter, also under a sanitizer.
constexpr auto kStuckAfter = std::chrono::seconds(30);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their allocators keep freed memory
#else
constexpr bool kSanitized = false;
#endif

const char* const kFixtures[] = {"long.mp4",      "h264_aac.mp4", "h264_aac.mkv", "vp9_opus.webm",
                                 "mpeg4_pcm.mov", "surround51.mp4", "vfr.mkv",    "tiny.mkv"};

int soakSeconds() {
  const char* text = std::getenv("OSTREL_SOAK_SECONDS");
  const int seconds = text ? std::atoi(text) : 10;
  return seconds > 0 ? seconds : 10;
}

int64_t residentBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (statm) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return int64_t(resident) * sysconf(_SC_PAGESIZE);
}

std::atomic<int64_t> logLines{0};
void countLine(const char* line) {
  if (line && line[0] == '[') logLines.fetch_add(1, std::memory_order_relaxed);
}

struct Player {
  MediaContext* ctx = nullptr;
  std::vector<uint8_t> target;
  int32_t width = 0, height = 0;
  int64_t frames = 0;
};

enum Op { kIdle, kSynced, kPlay, kPause, kSeek, kStop, kVolume, kOpCount };
const char* const kOpNames[] = {"nothing", "GetSyncedFrame", "Play", "Pause",
                                "SeekAndPrepare", "StopPlayback", "SetVolume"};

struct HostThread {
  std::atomic<int> op{kIdle};
  std::atomic<int> context{-1};
  std::atomic<int64_t> opStartedMillis{0};
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> delivered{0};
  std::string bad;  // the first undocumented result
};

int64_t millisNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

void stopAll(std::vector<Player>& players) {
  for (Player& p : players) EXPECT_EQ(StopPlayback(p.ctx), 0);
}

// Thread `index` steers the contexts i with i % kHostThreads == index (so
// no two threads reposition one file at once) and pulls frames from all.
void hostLoop(std::vector<Player>& players, HostThread& self, int index, Clock::time_point end) {
  std::mt19937 rng(1234u + unsigned(index));
  std::vector<std::vector<uint8_t>> buffers;
  for (const Player& p : players) buffers.emplace_back(p.target.size());
  auto begin = [&](Op op, int c) {
    self.context = c;
    self.opStartedMillis = millisNow();
    self.op = op;
  };
  auto expect = [&](bool ok, const char* what, int32_t r) {
    if (!ok && self.bad.empty()) self.bad = std::string(what) + " returned " + std::to_string(r);
  };
  while (Clock::now() < end) {
    const int roll = int(rng() % 100);
    if (roll < 80) {
      const int c = int(rng() % kContexts);
      begin(kSynced, c);
      int32_t w = 0, h = 0, bpp = 0;
      double seconds = 0;
      const int32_t r = GetSyncedFrame(players[size_t(c)].ctx, buffers[size_t(c)].data(), 0, &w,
                                        &h, &bpp, &seconds);
      expect(r == 0 || r == -3 || r == -4, "GetSyncedFrame", r);
      self.delivered.fetch_add(r == 0);
      if (r != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      int c = int(rng() % kContexts);
      c -= c % kHostThreads;
      c += index;
      Player& p = players[size_t(c)];
      const int which = int(rng() % 100);
      if (which < 35) {
        begin(kPlay, c);
        expect(Play(p.ctx) == 0, "Play", 0);
      } else if (which < 55) {
        begin(kPause, c);
        expect(Pause(p.ctx) == 0, "Pause", 0);
      } else if (which < 75) {
        begin(kVolume, c);
        SetVolume(p.ctx, double(rng() % 300) / 100.0);
      } else if (which < 92) {
        begin(kSeek, c);
        double seconds = 0;
        const int64_t frame = int64_t(rng() % uint64_t(p.frames + 10)) - 2;
        const int32_t r = SeekAndPrepare(p.ctx, frame, 0, 0, &seconds);
        expect(r == 0 || r == 1, "SeekAndPrepare", r);
      } else {
        begin(kStop, c);
        expect(StopPlayback(p.ctx) == 0, "StopPlayback", 0);
      }
    }
    self.calls.fetch_add(1);
    self.op = kIdle;
  }
}

TEST(PlaybackSoak, SixteenContextsUnderRandomControlStayResponsiveAndFlat) {
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  SetGlobalLogCallback(countLine);
  std::vector<Player> players(kContexts);
  for (int i = 0; i < kContexts; ++i) {
    Player& p = players[size_t(i)];
    const std::string path = fixturePath(kFixtures[i % 8]);
    MediaContext* probe = nullptr;
    ASSERT_EQ(OpenMedia(path.c_str(), &probe, 0, 1, -1), 0) << path;
    int32_t bpp = 0;
    double fps = 0;
    GetVideoInfo(probe, &p.width, &p.height, &bpp, &fps, &p.frames);
    CloseMedia(probe);
    if (p.frames <= 0) p.frames = 50;
    p.target.assign(size_t(p.width) * p.height * 4, 0);
    SetGlobalVideoTargetPointer(kFirstSlot + i, p.target.data(), p.width, p.height);
    ASSERT_EQ(OpenMedia(path.c_str(), &p.ctx, 0, 1, kFirstSlot + i), 0) << path;
    ASSERT_EQ(InitializePlayback(p.ctx), 0);
  }

  // Warm-up: every context has played, its queues filled and emptied once,
  // so that the decoders and allocator pools exist before the first sample.
  for (Player& p : players) Play(p.ctx);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  stopAll(players);
  const int64_t before = residentBytes();

  const auto end = Clock::now() + std::chrono::seconds(soakSeconds());
  std::array<HostThread, kHostThreads> hosts;
  std::vector<std::thread> threads;
  for (int t = 0; t < kHostThreads; ++t)
    threads.emplace_back(hostLoop, std::ref(players), std::ref(hosts[size_t(t)]), t, end);

  // Watchdog: a call that does not return is a deadlock; report it and end
  // the process (joining would hang the test run).
  while (Clock::now() < end + kStuckAfter) {
    bool allDone = true;
    for (int t = 0; t < kHostThreads; ++t) {
      HostThread& h = hosts[size_t(t)];
      const int op = h.op;
      if (op != kIdle && millisNow() - h.opStartedMillis >
                             std::chrono::duration_cast<std::chrono::milliseconds>(kStuckAfter).count()) {
        std::fprintf(stderr, "host thread %d stuck in %s on context %d (%s)\n", t, kOpNames[op],
                     int(h.context), kFixtures[h.context % 8]);
        std::fflush(stderr);
        std::_Exit(1);
      }
    }
    if (Clock::now() >= end) {
      for (HostThread& h : hosts) allDone = allDone && h.op == kIdle;
      if (allDone) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (std::thread& t : threads) t.join();

  int64_t calls = 0, delivered = 0;
  for (HostThread& h : hosts) {
    EXPECT_EQ(h.bad, "");
    calls += h.calls;
    delivered += h.delivered;
  }
  EXPECT_GT(delivered, 0) << "frames came out while playing";
  EXPECT_GT(logLines.load(), 0) << "the playback commands were logged";

  stopAll(players);
  const int64_t after = residentBytes();
  const double growthMiB = double(after - before) / (1 << 20);
  std::printf("%lld calls, %lld frames delivered, %lld log lines; resident %.1f MiB -> %.1f MiB\n",
              static_cast<long long>(calls), static_cast<long long>(delivered),
              static_cast<long long>(logLines.load()), double(before) / (1 << 20),
              double(after) / (1 << 20));
  // Emptied queues give their memory back; what stays is allocator slack.
  if (!kSanitized) {
    EXPECT_LT(growthMiB, 48.0) << "memory grew over the run";
  }

  for (Player& p : players) CloseMedia(p.ctx);
  SetGlobalLogCallback(nullptr);
}

}  // namespace
