// The audio device's drivers without a sound device: the silent clock and the
// WAV writer pull at the real sample rate from their own clock and signal
// each period; the WAV writer records exactly the samples it was given; the
// device's state rules and the format check hold for every driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "support/temp_dir.h"

namespace {

using namespace ostrel::media;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::microseconds kBuffer83ms{83333};
constexpr AudioFormat kStereo48k{48000, 2, SampleFormat::S16};

struct Stream {
  std::unique_ptr<AudioDevice> device;
  std::shared_ptr<AutoResetEvent> event = std::make_shared<AutoResetEvent>();
  uint32_t size = 0;

  explicit Stream(const AudioOutputChoice& choice) {
    EXPECT_EQ(openAudioDevice(choice, kStereo48k, kBuffer83ms, &device), AudioResult::Ok);
    if (!device) return;
    EXPECT_EQ(device->setPeriodEvent(event), AudioResult::Ok);
    size = device->bufferFrames();
  }
  uint32_t padding() { return device->queuedFrames(); }
  // Writes `frames` frames whose left/right samples count up from `*next`.
  void write(uint32_t frames, int16_t* next, BlockContent content = BlockContent::AsWritten) {
    uint8_t* data = nullptr;
    ASSERT_EQ(device->beginWrite(frames, &data), AudioResult::Ok);
    auto* samples = reinterpret_cast<int16_t*>(data);
    for (uint32_t i = 0; i < frames * 2; ++i) samples[i] = (*next)++;
    ASSERT_EQ(device->commitWrite(frames, content), AudioResult::Ok);
  }
};

AudioOutputChoice silent() { return parseAudioOutputChoice("silent"); }

TEST(AudioOutputChoice, Parsing) {
  EXPECT_EQ(parseAudioOutputChoice(nullptr).kind, AudioOutputKind::Probe);
  EXPECT_EQ(parseAudioOutputChoice("").kind, AudioOutputKind::Probe);
  EXPECT_EQ(parseAudioOutputChoice("default").kind, AudioOutputKind::Default);
  EXPECT_EQ(parseAudioOutputChoice("silent").kind, AudioOutputKind::Silent);
  const AudioOutputChoice wav = parseAudioOutputChoice("wav:/tmp/a b.wav");
  EXPECT_EQ(wav.kind, AudioOutputKind::Wav);
  EXPECT_EQ(wav.wavPath, "/tmp/a b.wav");
  for (const char* bad : {"wav:", "Silent", "pulse", "wav"}) {
    EXPECT_EQ(parseAudioOutputChoice(bad).kind, AudioOutputKind::Invalid) << bad;
  }
}

// Keeps the buffer full for `duration`, sleeping on the period event, and
// returns the frames consumed per second and the periods signalled.
void measureRate(Stream& s, std::chrono::milliseconds duration, double* framesPerSecond,
                 int* periods) {
  int16_t next = 0;
  uint64_t written = 0;
  *periods = 0;
  ASSERT_EQ(s.device->start(), AudioResult::Ok);
  const auto start = Clock::now();
  while (Clock::now() - start < duration) {
    const uint32_t free = s.size - s.padding();
    if (free == 0) {
      if (s.event->waitFor(std::chrono::milliseconds(100))) ++*periods;
      continue;
    }
    s.write(free, &next);
    written += free;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const uint32_t left = s.padding();
  ASSERT_EQ(s.device->pause(), AudioResult::Ok);
  *framesPerSecond = (written - left) / seconds;
}

TEST(ClockDrivers, PullAtTheRealRateAndSignalEachPeriod) {
  ostrel::test::TempDir dir;
  for (const AudioOutputChoice& choice :
       {silent(), parseAudioOutputChoice(("wav:" + dir.file("rate.wav")).c_str())}) {
    Stream s(choice);
    ASSERT_TRUE(s.device);
    EXPECT_EQ(s.size, 4000u) << "83.3 ms at 48 kHz";
    double rate = 0;
    int periods = 0;
    measureRate(s, std::chrono::milliseconds(600), &rate, &periods);
    // Loose bounds: the clock is the point, not the scheduler's precision.
    EXPECT_GT(rate, 48000 * 0.75);
    EXPECT_LT(rate, 48000 * 1.25);
    EXPECT_GE(periods, 15) << "about one period per 10 ms";
  }
}

TEST(ClockDrivers, DelayFallsAsFramesAreHeardNotPeriodByPeriod) {
  ostrel::test::TempDir dir;
  for (const AudioOutputChoice& choice :
       {silent(), parseAudioOutputChoice(("wav:" + dir.file("heard.wav")).c_str())}) {
    Stream s(choice);
    ASSERT_TRUE(s.device);
    int16_t next = 0;
    s.write(s.size, &next);
    uint32_t unplayed = 0;
    unplayed = s.device->delayFrames();
    EXPECT_EQ(unplayed, s.size) << "a paused device plays nothing";
    const auto beforeStart = Clock::now();
    ASSERT_EQ(s.device->start(), AudioResult::Ok);
    const auto started = Clock::now();
    // 25 ms: two and a half periods. Counted period by period, the frames
    // of the half period would still show as unplayed.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const auto before = Clock::now();
    unplayed = s.device->delayFrames();
    const auto after = Clock::now();
    const auto heardAtLeast = std::chrono::duration<double>(before - started).count() * 48000;
    const auto heardAtMost = std::chrono::duration<double>(after - beforeStart).count() * 48000;
    // A loaded machine may sleep past the whole buffer: then nothing is left.
    EXPECT_LE(unplayed, std::max(0.0, s.size - heardAtLeast) + 1);
    EXPECT_GE(unplayed, std::max(0.0, s.size - heardAtMost - 1));
    ASSERT_EQ(s.device->pause(), AudioResult::Ok);
    ASSERT_EQ(s.device->flush(), AudioResult::Ok);
    EXPECT_EQ(s.device->delayFrames(), 0u);
  }
}

TEST(ClockDrivers, PausedDeviceKeepsItsFramesUntilFlushed) {
  Stream s(silent());
  ASSERT_TRUE(s.device);
  int16_t next = 0;
  s.write(3000, &next);
  EXPECT_EQ(s.padding(), 3000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(s.padding(), 3000u) << "nothing is consumed before Start";
  ASSERT_EQ(s.device->start(), AudioResult::Ok);
  EXPECT_EQ(s.device->start(), AudioResult::Running);
  EXPECT_EQ(s.device->flush(), AudioResult::Running);
  // Wait until some sound has been consumed; a loaded machine may take a
  // while to run the clock at all, so the wait is bounded, not fixed.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (s.padding() == 3000u && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(s.device->pause(), AudioResult::Ok);
  EXPECT_EQ(s.device->pause(), AudioResult::Unchanged);
  const uint32_t kept = s.padding();
  EXPECT_LT(kept, 3000u);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(s.padding(), kept);
  ASSERT_EQ(s.device->flush(), AudioResult::Ok);
  EXPECT_EQ(s.padding(), 0u);
}

TEST(AudioDevice, BlockHandOverRules) {
  Stream s(silent());
  ASSERT_TRUE(s.device);
  int16_t next = 0;
  s.write(s.size - 100, &next);
  uint8_t* data = nullptr;
  EXPECT_EQ(s.device->beginWrite(101, &data), AudioResult::NoRoom);
  EXPECT_EQ(data, nullptr);
  ASSERT_EQ(s.device->beginWrite(100, &data), AudioResult::Ok);
  EXPECT_EQ(s.device->beginWrite(1, &data), AudioResult::OutOfOrder);
  EXPECT_EQ(s.device->commitWrite(101), AudioResult::TooManyFrames);
  EXPECT_EQ(s.device->commitWrite(0), AudioResult::Ok);
  EXPECT_EQ(s.device->commitWrite(0), AudioResult::OutOfOrder);
  EXPECT_EQ(s.device->setPeriodEvent(nullptr), AudioResult::InvalidArgument);
  EXPECT_EQ(s.padding(), s.size - 100);
}

TEST(AudioDevice, RefusesFormatsItWouldHaveToConvert) {
  ostrel::test::TempDir dir;
  const AudioFormat refused[] = {
      {48000, 2, SampleFormat::F32},
      {48000, 2, SampleFormat::S24},
      {48000, 6, SampleFormat::S16},
      {48000, 0, SampleFormat::S16},
      {0, 2, SampleFormat::S16},
      {7999, 2, SampleFormat::S16},
      {384001, 2, SampleFormat::S16},
  };
  for (const AudioOutputChoice& choice :
       {silent(), parseAudioOutputChoice(("wav:" + dir.file("x.wav")).c_str())}) {
    for (const AudioFormat& f : refused) {
      std::unique_ptr<AudioDevice> device;
      EXPECT_EQ(openAudioDevice(choice, f, kBuffer83ms, &device), AudioResult::UnsupportedFormat);
      EXPECT_FALSE(device);
    }
  }
  std::unique_ptr<AudioDevice> device;
  EXPECT_EQ(openAudioDevice(parseAudioOutputChoice("nonsense"), kStereo48k, kBuffer83ms, &device),
            AudioResult::InvalidArgument);
  EXPECT_EQ(openAudioDevice(silent(), kStereo48k, std::chrono::seconds(30), &device), AudioResult::BufferTooLong);
  EXPECT_EQ(openAudioDevice(parseAudioOutputChoice(("wav:" + dir.file("none/x.wav")).c_str()), kStereo48k,
                            kBuffer83ms, &device),
            AudioResult::DeviceFailed);
  EXPECT_FALSE(device);
  // The shortest queue is kMinBufferMs long.
  ASSERT_EQ(openAudioDevice(silent(), kStereo48k, std::chrono::microseconds(1), &device), AudioResult::Ok);
  EXPECT_EQ(device->bufferFrames(), 480u);
}

uint32_t le32(const std::vector<char>& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, &b[at], 4);
  return v;
}
uint16_t le16(const std::vector<char>& b, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, &b[at], 2);
  return v;
}

TEST(WavDriver, FileHoldsExactlyTheSamplesItWasGiven) {
  ostrel::test::TempDir dir;
  const std::string path = dir.file("given.wav");
  std::vector<int16_t> expected;
  {
    Stream s(parseAudioOutputChoice(("wav:" + path).c_str()));
    ASSERT_TRUE(s.device);
    ASSERT_EQ(s.device->start(), AudioResult::Ok);
    int16_t next = 1;
    for (uint32_t frames : {1u, 333u, 4000u, 17u, 1000u, 2500u}) {
      while (s.size - s.padding() < frames) s.event->waitFor(std::chrono::milliseconds(100));
      const int16_t first = next;
      s.write(frames, &next);
      for (int16_t v = first; v != next; ++v) expected.push_back(v);
    }
    // A silent block is recorded as zeros; a discarded block not at all.
    while (s.size - s.padding() < 60) s.event->waitFor(std::chrono::milliseconds(100));
    s.write(50, &next, BlockContent::Silence);
    expected.insert(expected.end(), 100, 0);
    uint8_t* data = nullptr;
    ASSERT_EQ(s.device->beginWrite(10, &data), AudioResult::Ok);
    ASSERT_EQ(s.device->commitWrite(0), AudioResult::Ok);
    // Frames still queued when the device is paused and flushed were given
    // all the same.
    ASSERT_EQ(s.device->pause(), AudioResult::Ok);
    ASSERT_EQ(s.device->flush(), AudioResult::Ok);
  }  // closed: the header is finalised

  std::ifstream in(path, std::ios::binary);
  const std::vector<char> b{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(b.size(), 44 + expected.size() * 2);
  EXPECT_EQ(std::string(&b[0], 4), "RIFF");
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(&b[8], 8), "WAVEfmt ");
  EXPECT_EQ(le16(b, 20), 1);  // PCM
  EXPECT_EQ(le16(b, 22), 2);
  EXPECT_EQ(le32(b, 24), 48000u);
  EXPECT_EQ(le32(b, 28), 192000u);
  EXPECT_EQ(le16(b, 32), 4);
  EXPECT_EQ(le16(b, 34), 16);
  EXPECT_EQ(std::string(&b[36], 4), "data");
  EXPECT_EQ(le32(b, 40), expected.size() * 2);
  std::vector<int16_t> samples(expected.size());
  std::memcpy(samples.data(), &b[44], samples.size() * 2);
  EXPECT_EQ(samples, expected);
}

// The device back end through SDL's file-writing driver, which stands in
// for a sound card: what the stream was given comes out of the device, in
// order, at the requested format.
TEST(SdlDriver, PlaysWhatItWasGivenOnTheDevice) {
  ostrel::test::TempDir dir;
  const std::string raw = dir.file("device.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
  std::vector<int16_t> given;
  {
    Stream s(parseAudioOutputChoice("default"));
    ASSERT_TRUE(s.device);
    int16_t next = 1;
    s.write(2000, &next);
    ASSERT_EQ(s.device->start(), AudioResult::Ok);
    s.write(1500, &next);
    for (int16_t v = 1; v != next; ++v) given.push_back(v);
    const auto start = Clock::now();
    while (s.padding() > 0 && Clock::now() - start < std::chrono::seconds(5)) {
      s.event->waitFor(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(s.padding(), 0u);
    ASSERT_EQ(s.device->pause(), AudioResult::Ok);
  }
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  std::ifstream in(raw, std::ios::binary);
  const std::vector<char> b{std::istreambuf_iterator<char>(in), {}};
  std::vector<int16_t> played(b.size() / 2);
  std::memcpy(played.data(), b.data(), played.size() * 2);
  // A paused device plays silence, so the samples may start late; from their
  // first one on, they come out whole, then silence.
  const auto first = std::find_if(played.begin(), played.end(), [](int16_t v) { return v != 0; });
  ASSERT_GE(played.end() - first, std::ptrdiff_t(given.size()));
  EXPECT_TRUE(std::equal(given.begin(), given.end(), first));
  EXPECT_TRUE(std::all_of(first + given.size(), played.end(), [](int16_t v) { return v == 0; }));
}

}  // namespace
