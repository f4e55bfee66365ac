// Playback of large pictures: the frame queue is bounded by bytes as well as
// by frames, the video thread converts the frames due next to BGRA ahead of
// the clock, and what GetSyncedFrame hands out is still each frame in turn.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "media/context/media_context.h"
#include "media/playback/packet_queue.h"
#include "tests/media/media_session.h"

namespace {

using ostrel::test::MediaSession;
using ostrel::test::waitUntil;
using namespace std::chrono_literals;

struct QueueLook {
  size_t frames = 0, bytes = 0, largest = 0;
  bool frontConverted = false;  // the frame due next holds its BGRA picture
};

QueueLook lookAtQueue(MediaContext& ctx) {
  std::lock_guard<std::mutex> lock(ctx.frameQueueMutex);
  QueueLook look;
  look.frames = ctx.frameQueue.size();
  for (const auto& queued : ctx.frameQueue) {
    const size_t bytes = ostrel::media::queuedFrameBytes(queued);
    look.bytes += bytes;
    look.largest = std::max(look.largest, bytes);
  }
  look.frontConverted = !ctx.frameQueue.empty() && ctx.frameQueue.front().bgra && !ctx.frameQueue.front().frame;
  return look;
}

// 4K H.264 (30 frames of 12 MB decoded, 33 MB in BGRA) with the queue held to
// 64 MB: over its first 300 ms, well before the decoder is drained at the
// end of the file (which queues every frame its threads still hold), it
// never holds more than that and one
// more frame (the frames of the last packet decoded), far fewer than its 60
// frames, and the frame due next is converted while it waits.
TEST(PlaybackLargePictures, QueueKeepsItsByteBoundAndConvertsAhead) {
  MediaSession s("uhd_h264.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(s.width, 3840);
  constexpr size_t kBound = size_t(64) << 20;
  s.ctx->maxQueuedFrameBytes = kBound;
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  ASSERT_EQ(Play(s.ctx), 0);
  size_t mostBytes = 0, mostFrames = 0, largest = 0;
  bool sawFrames = false, sawConverted = false;
  // The bound is watched over the first 300 ms; a loaded machine may take
  // longer to queue and convert the first frames, so those are awaited for
  // up to 10 s (or the end of the video).
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if ((elapsed >= 300ms && sawFrames && sawConverted) || elapsed >= 10s || s.ctx->videoFinished) break;
    const QueueLook look = lookAtQueue(*s.ctx);
    if (elapsed < 300ms) {
      mostBytes = std::max(mostBytes, look.bytes);
      mostFrames = std::max(mostFrames, look.frames);
      largest = std::max(largest, look.largest);
    }
    sawFrames = sawFrames || look.frames > 0;
    sawConverted = sawConverted || look.frontConverted;
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(sawFrames);
  EXPECT_LE(mostBytes, kBound + largest);
  EXPECT_LE(mostFrames, 6u);  // 64 MB hold 5 decoded 4K pictures
  EXPECT_TRUE(sawConverted);
}

// Pulled as a host pulls, every frame handed out is the picture of its time,
// in order, to the last one; a copy of what was converted ahead reads the
// same as a conversion at the pull.
TEST(PlaybackLargePictures, HandsOutEachFrameInTurn) {
  MediaSession s("uhd_h264.mp4");
  ASSERT_TRUE(s.ctx);
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  ASSERT_EQ(SeekAndPrepare(s.ctx, 0, 0, 0, nullptr), 0);
  ASSERT_EQ(Play(s.ctx), 0);
  std::vector<uint8_t> buffer(s.pixels.size());
  double last = -1;
  int64_t lastNumber = -1;
  waitUntil([&] {
    double seconds = -1;
    if (GetSyncedFrame(s.ctx, buffer.data(), 0, nullptr, nullptr, nullptr, &seconds) != 0) {
      return s.ctx->paused && s.ctx->demuxAtEnd && lookAtQueue(*s.ctx).frames == 0;
    }
    EXPECT_GT(seconds, last);
    last = seconds;
    lastNumber = s.frameIn(buffer);
    EXPECT_EQ(lastNumber, std::llround(seconds * s.fps));
    return false;
  }, 20s);
  EXPECT_EQ(lastNumber, s.frames - 1);
}

// The packet queues count as full by bytes too. With a 2 KB bound and the
// decoded frames held to 2 (so the video is taken at its real pace), the
// video queue stops within a few packets of 2 KB (about 35 of its 65-byte
// packets, against some 75 without the bound), and the demuxer with it: the
// audio read alongside stays about 75 packets ahead instead of 150.
TEST(PlaybackLargePictures, PacketQueuesKeepTheirByteBound) {
  MediaSession s("long.mp4");
  ASSERT_TRUE(s.ctx);
  constexpr size_t kBound = 2048;
  s.ctx->maxPacketQueueBytes = kBound;
  s.ctx->maxQueuedFrames = 2;
  ASSERT_EQ(InitializePlayback(s.ctx), 0);
  ASSERT_EQ(Play(s.ctx), 0);
  std::this_thread::sleep_for(100ms);
  struct Look {
    size_t packets = 0, bytes = 0;
  };
  auto look = [](const std::deque<ostrel::media::PacketPtr>& queue) {
    Look l;
    l.packets = queue.size();
    for (const auto& p : queue) l.bytes += p ? size_t(p->size) : 0;
    return l;
  };
  size_t mostAudio = 0, mostVideo = 0, worstBothOver = 0;
  for (auto end = std::chrono::steady_clock::now() + 300ms; std::chrono::steady_clock::now() < end;) {
    {
      std::lock_guard<std::mutex> lock(s.ctx->packetQueueMutex);
      const Look audio = look(s.ctx->audioPacketQueue), video = look(s.ctx->videoPacketQueue);
      mostAudio = std::max(mostAudio, audio.packets);
      mostVideo = std::max(mostVideo, video.packets);
      // Reading goes on while either queue is below its bound, so only one
      // can be over it by more than the packet that crossed it.
      const size_t over = std::min(audio.bytes, video.bytes);
      worstBothOver = std::max(worstBothOver, over > kBound ? over - kBound : 0);
    }
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_GT(mostVideo, 0u);
  // A video thread held up by a loaded machine lets the video queue grow a
  // little while the sound is taken (the demuxer reads for the audio queue
  // then): room for about half a second of that.
  EXPECT_LE(mostVideo, 56u);
  EXPECT_LE(mostAudio, 110u);  // set by the file's interleaving, not by timing
  EXPECT_LE(worstBothOver, 1024u);  // one packet of either stream
}

}  // namespace
