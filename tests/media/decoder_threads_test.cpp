// Threaded decoding against decoding on one thread: the same frames, in the
// same order, with the same times and the same pixels, including the frames a
// frame-threaded decoder still holds when the file ends.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "context/decoder_threads.h"
#include "context/ffmpeg_ptr.h"
#include "support/fixtures.h"

namespace {

using namespace ostrel::media;

struct DecodedFrame {
  int64_t timestamp;
  std::vector<uint8_t> pixels;  // every plane, packed
};

struct Decoded {
  std::vector<DecodedFrame> frames;
  int activeThreadType = 0;
};

std::vector<uint8_t> packedPixels(const AVFrame& frame) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  const int size = av_image_get_buffer_size(format, frame.width, frame.height, 1);
  std::vector<uint8_t> out(size > 0 ? size : 0);
  if (size > 0) {
    av_image_copy_to_buffer(out.data(), size, frame.data, frame.linesize, format, frame.width,
                            frame.height, 1);
  }
  return out;
}

// Decodes every video frame of a file, draining the decoder at the end.
Decoded decodeAll(const std::string& path, bool threaded) {
  Decoded result;
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) return result;
  FormatContextPtr demuxer(opened);
  avformat_find_stream_info(demuxer.get(), nullptr);
  const int index = av_find_best_stream(demuxer.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return result;
  const AVStream* stream = demuxer->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  if (threaded) {
    enableDecoderThreads(decoder.get());
  } else {
    decoder->thread_count = 1;
  }
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return result;
  result.activeThreadType = decoder->active_thread_type;

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  auto receive = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      result.frames.push_back({frame->best_effort_timestamp, packedPixels(*frame)});
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(demuxer.get(), packet.get()) >= 0) {
    if (packet->stream_index == index && avcodec_send_packet(decoder.get(), packet.get()) == 0) receive();
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(decoder.get(), nullptr);
  receive();
  return result;
}

class ThreadedDecoding : public ::testing::TestWithParam<const char*> {};

TEST_P(ThreadedDecoding, GivesEveryFrameOfOneThreadWithItsTimeAndPixels) {
  const std::string path = ostrel::test::fixturePath(GetParam());
  const Decoded single = decodeAll(path, false);
  const Decoded threaded = decodeAll(path, true);
  ASSERT_FALSE(single.frames.empty());
  if (decoderThreadCount() > 1) {
    EXPECT_NE(threaded.activeThreadType, 0) << "the decoder runs on one thread";
  }
  ASSERT_EQ(threaded.frames.size(), single.frames.size());
  for (size_t i = 0; i < single.frames.size(); ++i) {
    EXPECT_EQ(threaded.frames[i].timestamp, single.frames[i].timestamp) << "frame " << i;
    EXPECT_TRUE(threaded.frames[i].pixels == single.frames[i].pixels) << "frame " << i;
  }
}

// B-frames with short and long key-frame intervals, another codec family,
// and a picture size that changes mid-stream.
INSTANTIATE_TEST_SUITE_P(Files, ThreadedDecoding,
                         ::testing::Values("h264_aac.mp4", "long_gop.mp4", "mpeg4_pcm.mov",
                                           "vp9_opus.webm", "size_change.mkv"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& ch : name) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The environment can name the count; what is not a whole number from 1 to
// 16 leaves the default.
TEST(DecoderThreadCount, TakesAValidSettingFromTheEnvironment) {
  unsetenv("OSTREL_DECODER_THREADS");
  const int fallback = decoderThreadCount();
  const struct {
    const char* setting;
    int expected;  // 0: the default
  } cases[] = {{"1", 1}, {"3", 3}, {"16", 16}, {"0", 0}, {"17", 0}, {"-2", 0}, {"4x", 0}, {"", 0}, {"two", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("OSTREL_DECODER_THREADS=") + c.setting);
    setenv("OSTREL_DECODER_THREADS", c.setting, 1);
    const int want = c.expected ? c.expected : fallback;
#if defined(__SANITIZE_THREAD__)
    EXPECT_EQ(decoderThreadCount(), 1);  // under ThreadSanitizer always one
    (void)want;
#else
    EXPECT_EQ(decoderThreadCount(), want);
#endif
  }
  unsetenv("OSTREL_DECODER_THREADS");
  EXPECT_EQ(decoderThreadCount(), fallback);
#if !defined(__SANITIZE_THREAD__)
  EXPECT_GE(fallback, 2);
  EXPECT_LE(fallback, 8);
#endif
}

// Pictures larger than 1080p get the threads their rate needs, no more;
// smaller ones, and a count the environment names, are left alone.
TEST(DecoderThreadCount, LargePicturesTakeWhatTheirRateNeeds) {
  unsetenv("OSTREL_DECODER_THREADS");
  const int fallback = decoderThreadCount();
  const struct {
    int width, height;
    double fps;
    int expected;
  } cases[] = {{1920, 1080, 30, fallback},          {1920, 1088, 60, fallback},
               {3840, 2160, 30, std::min(fallback, 4)}, {3840, 2160, 0, std::min(fallback, 4)},
               {3840, 2160, 60, std::min(fallback, 8)}, {7680, 4320, 24, std::min(fallback, 4)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.fps));
    EXPECT_EQ(decoderThreadCount(c.width, c.height, c.fps), c.expected);
  }
  setenv("OSTREL_DECODER_THREADS", "7", 1);
#if !defined(__SANITIZE_THREAD__)
  EXPECT_EQ(decoderThreadCount(3840, 2160, 30), 7);
#endif
  unsetenv("OSTREL_DECODER_THREADS");
}

// Under taskset (or a container's CPU set) the count follows the CPUs the
// process may use, not the machine's: 7 frame threads on 2 allowed CPUs
// would only queue behind each other. Up to 4 CPUs it takes them all. The
// mask is the calling thread's, which the library's threads inherit.
TEST(DecoderThreadCount, FollowsTheCpusTheProcessMayUse) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "one thread under ThreadSanitizer";
#endif
  unsetenv("OSTREL_DECODER_THREADS");
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
  const struct {
    int cpus, expected;
  } cases[] = {{1, 2}, {2, 2}, {3, 3}, {4, 4}, {6, 4}, {10, 5}, {15, 7}};
  for (const auto& c : cases) {
    if (c.cpus > int(allowed.size())) continue;
    SCOPED_TRACE(std::to_string(c.cpus) + " CPUs allowed");
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int i = 0; i < c.cpus; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(decoderThreadCount(), c.expected);
    EXPECT_EQ(decoderThreadCount(1920, 1080, 30), c.expected);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

}  // namespace
