// The export writer: frames and sound written with each kind of encoder and
// container and read back through the library (frame numbers, colours,
// tags, the sound's place and length, what the result reports); refusals
// with FFmpeg's reason; and writes that fail on a full file at the start,
// in the middle and in the trailer.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "support/frame_number.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::frameNumberIn;
using ostrel::test::TempDir;

constexpr int kFrames = 12;
constexpr int kFps = 25;
// The lower half's colour (B, G, R): orange.
constexpr uint8_t kColour[3] = {40, 120, 200};

// Frame k as the canvas holds it: the fixtures' 16 stripes of k's bits
// across the top half, the colour below.
std::vector<uint8_t> paintFrame(int k, int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4, 255);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      if (y < height / 2) {
        const int bit = (k >> (15 - x * 16 / width)) & 1;
        p[0] = p[1] = p[2] = bit ? 235 : 16;
      } else {
        std::memcpy(p, kColour, 3);
      }
    }
  }
  return pixels;
}

// Noise, different in every frame: packets of tens of kilobytes.
std::vector<uint8_t> noiseFrame(int k, int width, int height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4);
  uint32_t state = 12345u + uint32_t(k) * 7919u;
  for (uint8_t& byte : pixels) {
    state = state * 1664525u + 1013904223u;
    byte = uint8_t(state >> 24);
  }
  return pixels;
}

// A tone of 440 Hz at half amplitude from the very first sample: `frames`
// stereo frames from frame `first` on.
std::vector<float> tone(int64_t first, int frames) {
  std::vector<float> samples(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    samples[2 * i] = samples[2 * i + 1] = 0.5f * float(std::cos(2 * M_PI * 440 * double(first + i) / 48000));
  }
  return samples;
}

ExportWriterOptions baseOptions(int width, int height, const char* codec) {
  ExportWriterOptions options{};
  options.size = sizeof options;
  options.width = width;
  options.height = height;
  options.frameRateNum = kFps;
  options.frameRateDen = 1;
  options.videoCodec = codec;
  return options;
}

struct WriteCase {
  const char* name;
  const char* file;
  int width, height;
  const char* codec;
  const char* pixelFormat;
  const char* videoOptions;
  const char* audioCodec;
  int32_t matrix;  // the tag read back: 1 BT.709, 6 BT.601, 2 none
  int colourTolerance;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ExportWriterFormats : public testing::TestWithParam<WriteCase> {};

// Every frame comes back in order with its colour and the tag its matrix
// names; the sound starts at the first frame and lasts as long as the video;
// the result says what the file holds.
TEST_P(ExportWriterFormats, WritesFramesAndSoundThatReadBack) {
  const WriteCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file(c.file);
  ExportWriterOptions options = baseOptions(c.width, c.height, c.codec);
  options.pixelFormat = c.pixelFormat;
  options.videoOptions = c.videoOptions;
  options.audioCodec = c.audioCodec;
  ExportWriter* writer = nullptr;
  char error[256] = "";
  ASSERT_EQ(OpenExportWriter(path.c_str(), &options, &writer, error, sizeof error), 0) << error;
  const int samplesPerFrame = 48000 / kFps;
  for (int k = 0; k < kFrames; ++k) {
    const std::vector<uint8_t> frame = paintFrame(k, c.width, c.height);
    ASSERT_EQ(WriteExportVideoFrame(writer, frame.data(), OSTREL_EXPORT_PIXELS_BGRA, c.width * 4, k), 0);
    if (c.audioCodec) {
      const std::vector<float> sound = tone(int64_t(k) * samplesPerFrame, samplesPerFrame);
      ASSERT_EQ(WriteExportAudio(writer, sound.data(), samplesPerFrame), 0);
    }
  }
  ExportResult result{};
  ASSERT_EQ(CloseExportWriter(writer, &result), 0) << result.message;
  EXPECT_STREQ(result.message, "");
  EXPECT_EQ(result.videoFrames, kFrames);
  EXPECT_EQ(result.audioSamples, c.audioCodec ? kFrames * samplesPerFrame : 0);
  EXPECT_NEAR(result.durationSeconds, double(kFrames) / kFps, 0.03);
  EXPECT_EQ(result.bytes, int64_t(std::filesystem::file_size(path)));

  // The video, through the library's own reader.
  MediaOpenOptions open{sizeof open, OSTREL_OPEN_ACCEPT_NO_AUDIO, 0};
  std::vector<uint8_t> target(size_t(c.width) * c.height * 4);
  SetGlobalVideoTargetPointer(7, target.data(), c.width, c.height);
  MediaContext* media = nullptr;
  ASSERT_EQ(OpenMediaWithOptions(path.c_str(), &media, 1, 7, &open), 0);
  int64_t frameCount = 0;
  GetVideoInfo(media, nullptr, nullptr, nullptr, nullptr, &frameCount);
  EXPECT_EQ(frameCount, kFrames);
  VideoDisplayInfo shown{};
  GetVideoDisplayInfo(media, &shown);
  EXPECT_EQ(shown.colorMatrix, c.matrix);
  double seconds = 0, firstSeconds = 0;
  int64_t next = 0;
  for (int32_t rc = ExportSeek(media, 0, 0, 0, &seconds); rc != 2 && next <= kFrames;
       rc = GetNextFrameSequential(media, 0, 0, &seconds)) {
    ASSERT_GE(rc, 0);
    if (rc != 1) continue;
    EXPECT_EQ(frameNumberIn(target.data(), c.width, c.height, c.width * 4), next);
    // WebM moves everything later by the Opus pre-skip (rounded to 7 ms), so
    // that no time is negative: times count from the first frame.
    if (next == 0) firstSeconds = seconds;
    EXPECT_NEAR(seconds - firstSeconds, double(next) / kFps, 0.002);
    const uint8_t* p = &target[(size_t(c.height) * 3 / 4 * c.width + c.width / 2) * 4];
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], kColour[i], c.colourTolerance) << "frame " << next;
    ++next;
  }
  EXPECT_EQ(next, kFrames);
  CloseMedia(media);

  if (!c.audioCodec) return;
  AudioReader* sound = nullptr;
  ASSERT_EQ(OpenAudioReader(path.c_str(), &sound), 0);
  AudioReaderInfo info{};
  GetAudioReaderInfo(sound, &info);
  // The encoder's priming is trimmed by the container: the tone's first
  // sample is the first sample, within a millisecond of the first frame.
  const int64_t firstFrameSample = std::llround(firstSeconds * 48000);
  EXPECT_NEAR(info.firstSample, firstFrameSample, 48);
  EXPECT_NEAR(info.endSample - info.firstSample, kFrames * samplesPerFrame, 1024);
  std::vector<float> head(2 * 480);
  SeekAudioReader(sound, info.firstSample, 1, 48000);
  ReadAudioReader(sound, head.data(), 480, nullptr);
  EXPECT_GT(head[0], 0.3f);  // the cosine starts at its peak
  double error2 = 0;
  const std::vector<float> want = tone(0, 480);
  for (size_t i = 0; i < head.size(); ++i) error2 += (head[i] - want[i]) * (head[i] - want[i]);
  EXPECT_LT(std::sqrt(error2 / head.size()), 0.05);
  CloseAudioReader(sound);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, ExportWriterFormats,
    testing::Values(
        WriteCase{"H264Mp4Aac", "out.mp4", 320, 240, "libx264", nullptr, "preset=ultrafast", "aac", 6, 8},
        WriteCase{"H264Hd", "hd.mkv", 1280, 720, "libx264", nullptr, "preset=ultrafast", "flac", 1, 8},
        WriteCase{"Vp9WebmOpus", "out.webm", 320, 240, "libvpx-vp9", nullptr, "deadline=realtime:cpu-used=8",
                  "libopus", 6, 10},
        WriteCase{"H265", "out.mkv", 320, 240, "libx265", nullptr, "preset=ultrafast",
                  nullptr, 6, 10},
        WriteCase{"Av1", "av1.mkv", 320, 240, "libsvtav1", nullptr, "preset=12", nullptr, 6, 10},
        WriteCase{"ProresMovPcm", "out.mov", 320, 240, "prores_ks", nullptr, nullptr, "pcm_s16le", 6, 6},
        // The canvas's own bytes, untagged: exact. With sound, so that the
        // muxer holds frames until the sound beside them comes while the
        // next ones are converted.
        WriteCase{"RawBgra", "raw.mov", 320, 240, "rawvideo", "bgra", nullptr, "pcm_s16le", 2, 0},
        WriteCase{"RawYuv", "raw.mkv", 322, 242, "rawvideo", "yuv420p", nullptr, nullptr, 6, 3}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// 4:2:0 the caller made itself is written as it is.
TEST(ExportWriter, TakesFourTwoZeroFromTheCaller) {
  TempDir dir;
  const std::string path = dir.file("yuv.nut");
  ExportWriterOptions options = baseOptions(64, 48, "rawvideo");
  ExportWriter* writer = nullptr;
  ASSERT_EQ(OpenExportWriter(path.c_str(), &options, &writer, nullptr, 0), 0);
  // Y of 64 x 48 at a pitch of 80, then Cb and Cr of 24 rows of 40.
  std::vector<uint8_t> planes(80 * 48 + 2 * 40 * 24);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = uint8_t(i * 7);
  ASSERT_EQ(WriteExportVideoFrame(writer, planes.data(), OSTREL_EXPORT_PIXELS_YUV420P, 80, 0), 0);
  ExportResult result{};
  ASSERT_EQ(CloseExportWriter(writer, &result), 0) << result.message;
  // The stored frame: the planes packed to 64 and 32 bytes a row.
  std::vector<uint8_t> want;
  for (int y = 0; y < 48; ++y) want.insert(want.end(), &planes[y * 80], &planes[y * 80 + 64]);
  for (int plane = 0; plane < 2; ++plane) {
    const uint8_t* start = &planes[80 * 48 + plane * 40 * 24];
    for (int y = 0; y < 24; ++y) want.insert(want.end(), start + y * 40, start + y * 40 + 32);
  }
  const std::string bytes = [&] {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string all;
    char block[4096];
    for (size_t n; f && (n = std::fread(block, 1, sizeof block, f)) > 0;) all.append(block, n);
    if (f) std::fclose(f);
    return all;
  }();
  EXPECT_NE(bytes.find(std::string(want.begin(), want.end())), std::string::npos);
}

// The file states the rate it was written at, so that a reader counts its
// frames without guessing the rate from the timestamps (Matroska's are in
// milliseconds: 30 frames a second would read as 29.97, and raw frames too
// large for more than one to be probed as 1000).
TEST(ExportWriter, StatesTheFrameRate) {
  struct RateCase {
    const char* file;
    const char* codec;
    const char* videoOptions;
    int num, den;
  };
  const RateCase cases[] = {
      {"raw.mkv", "rawvideo", nullptr, 30, 1},
      {"h264.mkv", "libx264", "preset=ultrafast", 30000, 1001},
      {"vp9.webm", "libvpx-vp9", "deadline=realtime:cpu-used=8", 30, 1},
      {"h264.mp4", "libx264", "preset=ultrafast", 30000, 1001},
      {"prores.mov", "prores_ks", nullptr, 24, 1},
      {"raw.nut", "rawvideo", nullptr, 24000, 1001},
  };
  constexpr int kWidth = 96, kHeight = 64, kCount = 30;
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    const std::string path = dir.file(c.file);
    ExportWriterOptions options = baseOptions(kWidth, kHeight, c.codec);
    options.frameRateNum = c.num;
    options.frameRateDen = c.den;
    options.videoOptions = c.videoOptions;
    ExportWriter* writer = nullptr;
    char error[256] = "";
    ASSERT_EQ(OpenExportWriter(path.c_str(), &options, &writer, error, sizeof error), 0) << error;
    for (int k = 0; k < kCount; ++k) {
      const std::vector<uint8_t> frame = paintFrame(k, kWidth, kHeight);
      ASSERT_EQ(WriteExportVideoFrame(writer, frame.data(), OSTREL_EXPORT_PIXELS_BGRA, kWidth * 4, k), 0);
    }
    ExportResult result{};
    ASSERT_EQ(CloseExportWriter(writer, &result), 0) << result.message;

    MediaOpenOptions open{sizeof open, OSTREL_OPEN_ACCEPT_NO_AUDIO, 0};
    std::vector<uint8_t> target(size_t(kWidth) * kHeight * 4);
    SetGlobalVideoTargetPointer(7, target.data(), kWidth, kHeight);
    MediaContext* media = nullptr;
    ASSERT_EQ(OpenMediaWithOptions(path.c_str(), &media, 1, 7, &open), 0);
    double fps = 0;
    int64_t frameCount = 0;
    GetVideoInfo(media, nullptr, nullptr, nullptr, &fps, &frameCount);
    EXPECT_NEAR(fps, double(c.num) / c.den, 1e-6);
    EXPECT_EQ(frameCount, kCount);
    CloseMedia(media);
  }
}

// The frame numbers of a written file's frames, in order, through the
// library's own reader.
std::vector<int64_t> frameNumbersOf(const std::string& path, int width, int height) {
  MediaOpenOptions open{sizeof open, OSTREL_OPEN_ACCEPT_NO_AUDIO, 0};
  std::vector<uint8_t> target(size_t(width) * height * 4);
  SetGlobalVideoTargetPointer(7, target.data(), width, height);
  MediaContext* media = nullptr;
  std::vector<int64_t> numbers;
  if (OpenMediaWithOptions(path.c_str(), &media, 1, 7, &open) != 0) return numbers;
  double seconds = 0;
  for (int32_t rc = ExportSeek(media, 0, 0, 0, &seconds); rc >= 0 && rc != 2 && numbers.size() <= kFrames;
       rc = GetNextFrameSequential(media, 0, 0, &seconds)) {
    if (rc == 1) numbers.push_back(frameNumberIn(target.data(), width, height, width * 4));
  }
  CloseMedia(media);
  return numbers;
}

// Frame k as 4:2:0 planes at a pitch of `width`: paintFrame's stripes in
// luma over grey, mid grey below.
std::vector<uint8_t> paintYuvFrame(int k, int width, int height) {
  const size_t luma = size_t(width) * height;
  std::vector<uint8_t> planes(luma + 2 * size_t(width / 2) * (height / 2), 128);
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width; ++x) planes[size_t(y) * width + x] = ((k >> (15 - x * 16 / width)) & 1) ? 235 : 16;
  }
  return planes;
}

// A caller with two buffers, as an export with two canvases: frame k is
// lent from buffer k % 2, and as soon as the call returns the other buffer
// (lent one call before) is painted with the next frame, the one after
// next painted over with noise once WaitForLentExportFrame has given it
// back. Every frame is read while it is still the caller's picture: each
// comes back with its own number, the last (lent at close) included. BGRA
// is converted on the writer's picture thread; 4:2:0 goes to libx264 in
// the caller's memory, given back once the encoder has taken it in.
TEST(ExportWriter, ReadsALentFrameBeforeGivingItBack) {
  constexpr int kWidth = 320, kHeight = 240;
  struct Case {
    const char* codec;
    const char* file;
    int32_t format;
  };
  for (const Case& c : {Case{"rawvideo", "lent.nut", OSTREL_EXPORT_PIXELS_BGRA},
                        Case{"libx264", "lent.mkv", OSTREL_EXPORT_PIXELS_YUV420P}}) {
    const bool yuv = c.format == OSTREL_EXPORT_PIXELS_YUV420P;
    auto paint = [&](int k) { return yuv ? paintYuvFrame(k, kWidth, kHeight) : paintFrame(k, kWidth, kHeight); };
    auto noise = [&](int k) {
      std::vector<uint8_t> pixels = noiseFrame(k, kWidth, kHeight);
      pixels.resize(paint(0).size());
      return pixels;
    };
    for (const bool waitEach : {false, true}) {
      SCOPED_TRACE(std::string(c.codec) + (waitEach ? ", waiting after each frame" : ", lending on"));
      TempDir dir;
      const std::string path = dir.file(c.file);
      ExportWriterOptions options = baseOptions(kWidth, kHeight, c.codec);
      if (yuv) options.videoOptions = "preset=ultrafast";
      ExportWriter* writer = nullptr;
      ASSERT_EQ(OpenExportWriter(path.c_str(), &options, &writer, nullptr, 0), 0);
      std::vector<uint8_t> buffers[2] = {paint(0), {}};
      const int32_t pitch = yuv ? kWidth : kWidth * 4;
      for (int k = 0; k < kFrames; ++k) {
        ASSERT_EQ(LendExportVideoFrame(writer, buffers[k % 2].data(), c.format, pitch, k), 0);
        if (waitEach) {
          ASSERT_EQ(WaitForLentExportFrame(writer), 0);
          buffers[k % 2] = noise(k);
        }
        if (k + 1 < kFrames) buffers[(k + 1) % 2] = paint(k + 1);
      }
      ExportResult result{};
      ASSERT_EQ(CloseExportWriter(writer, &result), 0) << result.message;
      EXPECT_EQ(result.videoFrames, kFrames);
      std::vector<int64_t> want(kFrames);
      for (int k = 0; k < kFrames; ++k) want[size_t(k)] = k;
      EXPECT_EQ(frameNumbersOf(path, kWidth, kHeight), want);
    }
  }
}

struct RefusalCase {
  const char* name;
  const char* file;  // in the temporary folder; "missing/" is a folder that does not exist
  int width;
  const char* codec;
  const char* container;
  const char* pixelFormat;
  const char* videoOptions;
  const char* audioCodec;
  int32_t result;
  const char* message;  // a part of the message
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ExportWriterRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(ExportWriterRefusals, SayWhyWithFfmpegsReason) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  ExportWriterOptions options = baseOptions(c.width, 100, c.codec);
  options.container = c.container;
  options.pixelFormat = c.pixelFormat;
  options.videoOptions = c.videoOptions;
  options.audioCodec = c.audioCodec;
  ExportWriter* writer = reinterpret_cast<ExportWriter*>(1);
  char error[512] = "";
  EXPECT_EQ(OpenExportWriter(dir.file(c.file).c_str(), &options, &writer, error, sizeof error), c.result);
  EXPECT_EQ(writer, nullptr);
  EXPECT_NE(std::string(error).find(c.message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Options, ExportWriterRefusals,
    testing::Values(
        RefusalCase{"UnknownEncoder", "a.mp4", 100, "nope", nullptr, nullptr, nullptr, nullptr, -3,
                    "unknown video encoder 'nope'"},
        RefusalCase{"OddSize", "a.mp4", 101, "libx264", nullptr, nullptr, nullptr, nullptr, -3,
                    "cannot open the encoder libx264: "},
        RefusalCase{"UnknownOption", "a.mp4", 100, "libx264", nullptr, nullptr, "bogus=1", nullptr, -3,
                    "libx264 has no option 'bogus'"},
        RefusalCase{"ContainerCannotHold", "a.webm", 100, "libx264", nullptr, nullptr, nullptr, nullptr, -3,
                    "the webm container cannot hold libx264"},
        RefusalCase{"NoContainerFromName", "a.unknownextension", 100, "libx264", nullptr, nullptr, nullptr,
                    nullptr, -3, "cannot tell the container from the name"},
        RefusalCase{"UnknownContainer", "a.mp4", 100, "libx264", "nonsense", nullptr, nullptr, nullptr, -3,
                    "unknown container 'nonsense'"},
        RefusalCase{"UnknownPixelFormat", "a.mp4", 100, "libx264", nullptr, "purple", nullptr, nullptr, -2,
                    "unknown pixel format 'purple'"},
        RefusalCase{"PixelFormatNotTaken", "a.mp4", 100, "libx264", nullptr, "bgra", nullptr, nullptr, -3,
                    "libx264 does not take the pixel format bgra"},
        RefusalCase{"UnknownAudioEncoder", "a.mp4", 100, "libx264", nullptr, nullptr, nullptr, "nope", -3,
                    "unknown audio encoder 'nope'"},
        RefusalCase{"MissingFolder", "missing/a.mp4", 100, "libx264", nullptr, nullptr, nullptr, nullptr, -4,
                    "No such file or directory"},
        RefusalCase{"NoSize", "a.mp4", 0, "libx264", nullptr, nullptr, nullptr, nullptr, -2, "frame size"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The sound handed over at one rate is written at the file's: every sample
// comes out (the resampler flushed at the close), and a record of the size
// before audioFileRate is read with the file at the sound's own rate.
TEST(ExportWriter, ResamplesTheSoundIntoTheFilesRate) {
  const struct {
    uint32_t size;
    int32_t fileRate;
    int64_t samples;  // per channel, in the file
  } cases[] = {{sizeof(ExportWriterOptions), 44100, kFrames * 44100 / kFps},
               {sizeof(ExportWriterOptions), 96000, kFrames * 96000 / kFps},
               {104, 96000, kFrames * 48000 / kFps}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.fileRate) + " Hz");
    TempDir dir;
    ExportWriterOptions options = baseOptions(64, 48, "rawvideo");
    options.size = c.size;
    options.audioCodec = "pcm_s16le";
    options.audioSampleRate = 48000;
    options.audioFileRate = c.fileRate;
    ExportWriter* writer = nullptr;
    char error[256] = "";
    ASSERT_EQ(OpenExportWriter(dir.file("s.mkv").c_str(), &options, &writer, error, sizeof error), 0) << error;
    const std::vector<uint8_t> frame(64 * 48 * 4);
    const int samplesPerFrame = 48000 / kFps;
    for (int k = 0; k < kFrames; ++k) {
      ASSERT_EQ(WriteExportVideoFrame(writer, frame.data(), OSTREL_EXPORT_PIXELS_BGRA, 64 * 4, k), 0);
      const std::vector<float> sound = tone(int64_t(k) * samplesPerFrame, samplesPerFrame);
      ASSERT_EQ(WriteExportAudio(writer, sound.data(), samplesPerFrame), 0);
    }
    ExportResult result{};
    ASSERT_EQ(CloseExportWriter(writer, &result), 0) << result.message;
    EXPECT_EQ(result.audioSamples, c.samples);
  }
}

TEST(ExportWriter, RefusesBadArguments) {
  ExportWriterOptions options = baseOptions(64, 48, "rawvideo");
  ExportWriter* writer = nullptr;
  EXPECT_EQ(OpenExportWriter(nullptr, &options, &writer, nullptr, 0), -1);
  EXPECT_EQ(OpenExportWriter("a.mp4", nullptr, &writer, nullptr, 0), -1);
  EXPECT_EQ(OpenExportWriter("a.mp4", &options, nullptr, nullptr, 0), -1);
  options.size = 8;
  EXPECT_EQ(OpenExportWriter("a.mp4", &options, &writer, nullptr, 0), -2);
  EXPECT_EQ(WriteExportVideoFrame(nullptr, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(LendExportVideoFrame(nullptr, nullptr, 0, 0, 0), -1);
  EXPECT_EQ(WaitForLentExportFrame(nullptr), -1);
  EXPECT_EQ(WriteExportAudio(nullptr, nullptr, 0), -1);
  EXPECT_EQ(CloseExportWriter(nullptr, nullptr), -1);
  EXPECT_EQ(GetExportWriterError(nullptr, nullptr, 0), -1);

  TempDir dir;
  options.size = sizeof options;
  ASSERT_EQ(OpenExportWriter(dir.file("v.nut").c_str(), &options, &writer, nullptr, 0), 0);
  std::vector<uint8_t> frame(64 * 48 * 4);
  EXPECT_EQ(WriteExportVideoFrame(writer, frame.data(), 7, 256, 0), -1);  // no such layout
  EXPECT_EQ(WriteExportVideoFrame(writer, frame.data(), OSTREL_EXPORT_PIXELS_BGRA, 255, 0), -1);  // short rows
  EXPECT_EQ(LendExportVideoFrame(writer, frame.data(), 7, 256, 0), -1);
  EXPECT_EQ(LendExportVideoFrame(writer, nullptr, OSTREL_EXPORT_PIXELS_BGRA, 256, 0), -1);
  EXPECT_EQ(WaitForLentExportFrame(writer), 0);  // nothing lent
  float sample[2] = {};
  EXPECT_EQ(WriteExportAudio(writer, sample, 1), -1);  // no audio stream
  char error[8] = "x";
  EXPECT_EQ(GetExportWriterError(writer, error, sizeof error), 0);
  EXPECT_STREQ(error, "");
  EXPECT_EQ(CloseExportWriter(writer, nullptr), 0);
}

// Runs `body` in a child process whose files may not grow beyond `limit`
// bytes (writes beyond fail with EFBIG; the signal that would end the
// process is ignored) and returns what it printed.
template <typename Body>
std::string inLimitedChild(rlim_t limit, Body body) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit cap{limit, limit};
    setrlimit(RLIMIT_FSIZE, &cap);
    const std::string said = body();
    (void)!write(pipeEnds[1], said.data(), said.size());
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string said;
  char block[512];
  for (ssize_t n; (n = read(pipeEnds[0], block, sizeof block)) > 0;) said.append(block, size_t(n));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return said;
}

// How a caller hands its frames over: each written (read before the call
// returns), or lent on from two buffers as an export with two canvases does,
// so that a failure reaches it while the writer still reads a lent frame.
enum class HandOver { Write, Lend };

// Writes kFrames of H.264 (one thread: the same bytes every run) into
// `path`; returns "<first failed write or -> <close result> <message>".
std::string writeH264(const std::string& path, HandOver handOver) {
  ExportWriterOptions options = baseOptions(320, 240, "libx264");
  options.threads = 1;
  options.videoOptions = "preset=ultrafast";
  options.audioCodec = "aac";
  ExportWriter* writer = nullptr;
  char error[256] = "";
  const int32_t opened = OpenExportWriter(path.c_str(), &options, &writer, error, sizeof error);
  if (opened != 0) return "open " + std::to_string(opened) + " " + error;
  std::string failedAt = "-";
  // A lent buffer is painted again two frames later: the lend between
  // returned only once the writer had read it.
  std::vector<uint8_t> buffers[2];
  for (int k = 0; k < kFrames && failedAt == "-"; ++k) {
    std::vector<uint8_t>& frame = buffers[k % 2];
    frame = noiseFrame(k, 320, 240);
    const std::vector<float> sound = tone(k * 1920, 1920);
    const int32_t handed =
        handOver == HandOver::Write
            ? WriteExportVideoFrame(writer, frame.data(), OSTREL_EXPORT_PIXELS_BGRA, 320 * 4, k)
            : LendExportVideoFrame(writer, frame.data(), OSTREL_EXPORT_PIXELS_BGRA, 320 * 4, k);
    if (handed != 0 || WriteExportAudio(writer, sound.data(), 1920) != 0) failedAt = std::to_string(k);
  }
  ExportResult result{};
  const int32_t closed = CloseExportWriter(writer, &result);
  return failedAt + " " + std::to_string(closed) + " " + result.message;
}

// A file that cannot grow fails the export where it happens, and the close
// says so: at the header, while frames are written, and in the trailer
// (the index of an MP4 written last, then moved to the front); whether
// the frames are written or lent.
TEST(ExportWriter, ReportsAFileThatCannotGrow) {
  for (const HandOver handOver : {HandOver::Write, HandOver::Lend}) {
    SCOPED_TRACE(handOver == HandOver::Write ? "written" : "lent");
    TempDir dir;
    auto write = [&](const char* name) { return writeH264(dir.file(name), handOver); };
    const std::string whole = write("whole.mp4");
    ASSERT_EQ(whole, "- 0 ");
    const auto size = rlim_t(std::filesystem::file_size(dir.file("whole.mp4")));
    // The header is the first write.
    const std::string atStart = inLimitedChild(16, [&] { return write("start.mp4"); });
    EXPECT_EQ(atStart.rfind("open -4 cannot write the header", 0), 0u) << atStart;
    EXPECT_NE(atStart.find("File too large"), std::string::npos) << atStart;
    // Half the packets fit.
    const std::string inMiddle = inLimitedChild(size / 2, [&] { return write("middle.mp4"); });
    EXPECT_NE(inMiddle.find(" -3 cannot write "), std::string::npos) << inMiddle;
    EXPECT_NE(inMiddle.find("File too large"), std::string::npos) << inMiddle;
    // Every packet fits; the index does not.
    const std::string inTrailer = inLimitedChild(size - 64, [&] { return write("trailer.mp4"); });
    EXPECT_NE(inTrailer.find("- -3 cannot "), std::string::npos) << inTrailer;
    EXPECT_NE(inTrailer.find("File too large"), std::string::npos) << inTrailer;
  }
}

}  // namespace
