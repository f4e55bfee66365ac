// Real-time playback through the exports, as a host drives it: threads,
// controls, the 60 Hz pull of GetSyncedFrame, the end of the file, logging.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "media/context/media_context.h"
#include "tests/media/media_session.h"

namespace {

using ostrel::test::MediaSession;
using ostrel::test::Target;
using ostrel::test::waitUntil;
using namespace std::chrono_literals;

struct Shown {
  double seconds;
  int64_t number;  // painted into the delivered pixels
  double clock;    // the clock right after the call
};

// Pulls frames at 60 Hz until playback has paused itself at the end and the
// queue is empty, or `limit` passes; `stopAfter` ends the pull early.
std::vector<Shown> pullFrames(MediaSession& s, std::chrono::milliseconds limit = 20s,
                              double stopAfter = 1e9) {
  std::vector<Shown> shown;
  std::vector<uint8_t> buffer(s.pixels.size() ? s.pixels.size() : size_t(s.width) * s.height * 4);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    double seconds = -1;
    const int32_t r = GetSyncedFrame(s.ctx, buffer.data(), 0, nullptr, nullptr, nullptr, &seconds);
    if (r == 0) {
      shown.push_back({seconds, s.frameIn(buffer), s.ctx->clockSeconds.load()});
      if (seconds >= stopAfter) break;
    } else if (r == -3 && s.ctx->paused && s.ctx->demuxAtEnd) {
      break;
    }
    std::this_thread::sleep_for(16667us);
  }
  return shown;
}

// Frame n is painted with n and timed n frame durations after the stream's
// start.
void expectInOrderAndMatching(const std::vector<Shown>& shown, const MediaSession& s) {
  const AVStream* stream = s.ctx->videoStream;
  const double start = stream->start_time == AV_NOPTS_VALUE ? 0.0 : stream->start_time * av_q2d(stream->time_base);
  const double fps = s.fps;
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      EXPECT_GT(shown[i].seconds, shown[i - 1].seconds);  // never twice, never back
    }
    EXPECT_EQ(shown[i].number, std::llround((shown[i].seconds - start) * fps));
    // Never ahead of its sound by more than half a frame (the lead that
    // centres a frame on its sound between two pulls).
    EXPECT_LE(shown[i].seconds, shown[i].clock + 0.5 / fps + 1e-9);
  }
}

TEST(Playback, PlaysAFileToItsLastFrameAndPausesAtTheEnd) {
  for (const char* fixture : {"h264_aac.mp4", "h264_aac.mkv", "vp9_opus.webm"}) {
    SCOPED_TRACE(fixture);
    MediaSession s(fixture);
    ASSERT_TRUE(s.ctx);
    ASSERT_EQ(InitializePlayback(s.ctx), 0);
    EXPECT_EQ(GetSyncedFrame(s.ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -3);
    ASSERT_EQ(Play(s.ctx), 0);
    const std::vector<Shown> shown = pullFrames(s);
    ASSERT_FALSE(shown.empty());
    expectInOrderAndMatching(shown, s);
    EXPECT_EQ(shown.back().number, s.frames - 1);  // the last frame reaches the host
    EXPECT_TRUE(s.ctx->paused);                    // paused itself at the end
    EXPECT_TRUE(s.ctx->running);
  }
}

TEST(Playback, CallsWithoutContextOrThreads) {
  EXPECT_EQ(InitializePlayback(nullptr), -1);
  EXPECT_EQ(Play(nullptr), -1);
  EXPECT_EQ(Pause(nullptr), -1);
  EXPECT_EQ(StopPlayback(nullptr), -1);
  SetVolume(nullptr, 0.5);

  // Controls on a context without threads only change its state.
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  EXPECT_EQ(Play(s.ctx), 0);
  EXPECT_EQ(Pause(s.ctx), 0);
  EXPECT_EQ(StopPlayback(s.ctx), 0);
  EXPECT_EQ(GetSyncedFrame(s.ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -3);
  double clock = -1;
  EXPECT_EQ(GetPlaybackClock(s.ctx, nullptr), -1);
  EXPECT_EQ(GetPlaybackClock(nullptr, &clock), -1);
  EXPECT_EQ(GetPlaybackClock(s.ctx, &clock), 0);
  EXPECT_EQ(clock, 0.0);  // stopped: at the video's start
}

TEST(Playback, InitializeTwiceStartsTheThreadsOnce) {
  std::mutex m;
  std::vector<std::string> lines;
  static std::vector<std::string>* sink;
  static std::mutex* sinkMutex;
  sink = &lines;
  sinkMutex = &m;
  SetGlobalLogCallback([](const char* line) {
    std::lock_guard<std::mutex> lock(*sinkMutex);
    sink->push_back(line);
  });
  {
    MediaSession s("h264_aac.mp4");
    ASSERT_TRUE(s.ctx);
    EXPECT_EQ(InitializePlayback(s.ctx), 0);
    EXPECT_EQ(InitializePlayback(s.ctx), 0);
  }
  SetGlobalLogCallback(nullptr);
  std::lock_guard<std::mutex> lock(m);
  for (const char* message : {"Demux Thread: Started.", "Video Thread: Started.", "Audio Thread: Started.",
                              "Demux Thread: Finished.", "Video Thread: Finished.", "Audio Thread: Finished."}) {
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(message) != std::string::npos; }),
              1)
        << message;
  }
}

TEST(Playback, EveryThreadLogsWithItsOwnThreadId) {
  static std::mutex m;
  static std::vector<std::string> lines;
  SetGlobalLogCallback([](const char* line) {
    std::lock_guard<std::mutex> lock(m);
    lines.push_back(line);
  });
  {
    MediaSession s("h264_aac.mp4");
    ASSERT_TRUE(s.ctx);
    ASSERT_EQ(InitializePlayback(s.ctx), 0);
    Play(s.ctx);
    pullFrames(s);  // to the end: "Reached EOF."
    Pause(s.ctx);
    StopPlayback(s.ctx);
  }
  SetGlobalLogCallback(nullptr);
  std::lock_guard<std::mutex> lock(m);
  auto idOf = [&](const std::string& message) -> std::string {
    for (const std::string& l : lines) {
      const size_t close = l.find("] ");
      if (l.rfind("[", 0) == 0 && close != std::string::npos && l.substr(close + 2) == message) {
        return l.substr(1, close - 1);
      }
    }
    ADD_FAILURE() << "no line " << message;
    return "?";
  };
  const std::string host = idOf("API: Play called.");
  EXPECT_EQ(idOf("API: Pause called."), host);
  EXPECT_EQ(idOf("API: StopPlayback called."), host);
  EXPECT_EQ(idOf("API: System has been reset to idle state."), host);
  const std::string demux = idOf("Demux Thread: Started.");
  const std::string video = idOf("Video Thread: Started.");
  const std::string audio = idOf("Audio Thread: Started.");
  EXPECT_EQ(idOf("Demux Thread: Reached EOF."), demux);
  EXPECT_EQ(idOf("Demux Thread: Finished."), demux);
  EXPECT_EQ(idOf("Video Thread: Finished."), video);
  EXPECT_EQ(idOf("Audio Thread: Finished."), audio);
  EXPECT_EQ((std::set<std::string>{host, demux, video, audio}).size(), 4u);
  const size_t eofLines = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Demux Thread: Reached EOF.") != std::string::npos;
  });
  EXPECT_EQ(eofLines, 1u);  // the thread rests at the end until a seek
}

TEST(Playback, PauseHoldsTheClockAndPlayResumesWithoutASeek) {
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  Play(s.ctx);
  std::vector<Shown> before = pullFrames(s, 20s, 0.6);
  ASSERT_FALSE(before.empty());
  Pause(s.ctx);
  ASSERT_TRUE(waitUntil([&] { return s.ctx->audioIdle && s.ctx->videoIdle && s.ctx->demuxIdle; }));
  const double held = s.ctx->clockSeconds;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(s.ctx->clockSeconds.load(), held);  // the clock does not move while paused
  // The exported clock is that clock.
  double exported = -1;
  EXPECT_EQ(GetPlaybackClock(s.ctx, &exported), 0);
  EXPECT_EQ(exported, held);
  EXPECT_GE(held, before.back().seconds - 0.05);
  Play(s.ctx);
  std::vector<Shown> after = pullFrames(s);
  ASSERT_FALSE(after.empty());
  EXPECT_GT(after.front().seconds, before.back().seconds);
  EXPECT_LT(after.front().seconds, before.back().seconds + 0.5);  // continued, not restarted
  before.insert(before.end(), after.begin(), after.end());
  expectInOrderAndMatching(before, s);
  EXPECT_EQ(before.back().number, s.frames - 1);
}

TEST(Playback, StopEmptiesTheQueuesAndReturnsToTheStart) {
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  Play(s.ctx);
  ASSERT_FALSE(pullFrames(s, 20s, 0.6).empty());
  EXPECT_EQ(StopPlayback(s.ctx), 0);
  EXPECT_EQ(s.ctx->clockSeconds.load(), 0.0);
  {
    std::lock_guard<std::mutex> packets(s.ctx->packetQueueMutex);
    std::lock_guard<std::mutex> frames(s.ctx->frameQueueMutex);
    EXPECT_TRUE(s.ctx->audioPacketQueue.empty());
    EXPECT_TRUE(s.ctx->videoPacketQueue.empty());
    EXPECT_TRUE(s.ctx->frameQueue.empty());
  }
  EXPECT_EQ(GetSyncedFrame(s.ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -3);
  EXPECT_FALSE(s.ctx->running);
  EXPECT_TRUE(s.ctx->paused);
  std::this_thread::sleep_for(100ms);  // stopped threads produce nothing
  EXPECT_EQ(GetSyncedFrame(s.ctx, nullptr, 0, nullptr, nullptr, nullptr, nullptr), -3);

  Play(s.ctx);
  const std::vector<Shown> again = pullFrames(s);
  ASSERT_FALSE(again.empty());
  EXPECT_LT(again.front().number, 10);  // from the start of the file
  expectInOrderAndMatching(again, s);
  EXPECT_EQ(again.back().number, s.frames - 1);
}

TEST(Playback, TheFrameQueueStopsGrowingWhenNobodyPulls) {
  MediaSession s("long.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  Play(s.ctx);
  auto queued = [&] {
    std::lock_guard<std::mutex> lock(s.ctx->frameQueueMutex);
    return s.ctx->frameQueue.size();
  };
  ASSERT_TRUE(waitUntil([&] { return queued() >= 60 && s.ctx->videoIdle; }));
  // The clock runs on, so the queue drops frames it has passed and decoding
  // refills them: watched for a while it never rises above the limit plus
  // the frames of the last packet, and it comes back to the limit.
  size_t most = 0;
  for (auto end = std::chrono::steady_clock::now() + 200ms; std::chrono::steady_clock::now() < end;) {
    most = std::max(most, queued());
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_LE(most, 63u);
  EXPECT_TRUE(waitUntil([&] { return queued() >= 60; }));
}

TEST(Playback, OtherStreamsNeverReachTheQueues) {
  MediaSession s("subtitles.mkv");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  Play(s.ctx);
  ASSERT_TRUE(waitUntil([&] { return s.ctx->demuxAtEnd.load(); }));
  Pause(s.ctx);
  ASSERT_TRUE(waitUntil([&] { return s.ctx->audioIdle && s.ctx->videoIdle && s.ctx->demuxIdle; }));
  std::lock_guard<std::mutex> lock(s.ctx->packetQueueMutex);
  EXPECT_FALSE(s.ctx->audioPacketQueue.empty());
  for (const auto& p : s.ctx->audioPacketQueue) EXPECT_EQ(p->stream_index, s.ctx->audioStreamIndex);
  for (const auto& p : s.ctx->videoPacketQueue) EXPECT_EQ(p->stream_index, s.ctx->videoStreamIndex);
}

TEST(Playback, SeveralContextsPlayAtOnce) {
  const char* fixtures[] = {"h264_aac.mp4", "mpeg4_pcm.mov", "surround51.mp4"};
  std::vector<std::unique_ptr<MediaSession>> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(std::make_unique<MediaSession>(fixtures[i], Target::Yes, 10 + i));
  for (auto& s : sessions) {
    ASSERT_TRUE(s->ctx);
    ASSERT_EQ(InitializePlayback(s->ctx), 0);
  }
  for (auto& s : sessions) Play(s->ctx);
  std::vector<std::thread> hosts;
  std::vector<std::vector<Shown>> shown(sessions.size());
  for (size_t i = 0; i < sessions.size(); ++i) {
    hosts.emplace_back([&, i] { shown[i] = pullFrames(*sessions[i]); });
  }
  for (auto& t : hosts) t.join();
  for (size_t i = 0; i < sessions.size(); ++i) {
    SCOPED_TRACE(fixtures[i]);
    ASSERT_FALSE(shown[i].empty());
    expectInOrderAndMatching(shown[i], *sessions[i]);
    EXPECT_EQ(shown[i].back().number, sessions[i]->frames - 1);
  }
}

TEST(Playback, CloseWhilePlayingEndsEveryThread) {
  MediaSession s("h264_aac.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  Play(s.ctx);
  std::this_thread::sleep_for(300ms);
  CloseMedia(s.ctx);  // joins the three threads; the sanitizers see leaks and races
  s.ctx = nullptr;
}

}  // namespace
