// The timeline library's exports against `ostrel export`: a scene of tracks
// built from the fixtures like examples/timeline.json (a colour, a fade, a
// still coming in by a dissolve, a clip at half speed by a wipe, one at
// double speed by a slide, a gap, a picture-in-picture track with a clip of
// variable frame rate, a text and a rect layer, music) and a scene of one source with layers are exported
// losslessly as raw BGRA; RenderTimelineFrame gives the same bytes for every
// frame, stepping forward and in a random order, at the output's size and
// at another output size. ReadTimelineSound gives the same mix read in any
// order, at the level the export wrote. A scene the export refuses is
// refused with the export's words, and two timelines draw side by side.
// ExportTimeline writes the file the command writes, tells its progress,
// stops on a cancel from another thread with no file left (and an earlier
// one as it was), and exports beside another timeline drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <ostrel/timeline.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::readFile;
using ostrel::test::runCommand;
using ostrel::test::TempDir;
using ostrel::test::writeText;

// Ends in a space so that arguments can be appended directly; -y lets a run replace an existing
// file without asking, and -nostdin keeps ffmpeg off the test's input.
const std::string kFfmpeg = "ffmpeg -hide_banner -loglevel error -nostdin -y ";

// The tracks scene at an output of `width` x `height`, written raw.
std::string tracksScene(const std::string& still, const std::string& music, int width, int height,
                        const std::string& audio) {
  const std::string a = fixturePath("h264_aac.mp4"), b = fixturePath("short_audio.mp4");
  // `audio` is spliced in as further members of the "output" object, so it must be key and value
  // pairs without braces or an outer comma, such as "format": "rawvideo", "audio": false.
  return R"({"canvas": {"width": 320, "height": 240},
    "output": {"width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
         R"(, "fps": 25, "codec": "rawvideo", )" + audio + R"(},
    "background": "#102030",
    "tracks": [
      {"clips": [
        {"color": "#204060", "frames": 6},
        {"source": ")" + a + R"(", "in": 0, "out": 20, "transition": {"type": "fade", "frames": 4}},
        {"image": ")" + still + R"(", "frames": 10, "transition": {"type": "dissolve", "frames": 4}},
        {"source": ")" + a + R"(", "in": 20, "out": 40, "speed": 0.5,
         "transition": {"type": "wipe", "direction": "left", "frames": 4}},
        {"source": ")" + b + R"(", "in": 30, "out": 60, "speed": 2, "mute": true,
         "transition": {"type": "slide", "direction": "up", "frames": 4}},
        {"gap": 3},
        {"color": "#406020", "frames": 4}]},
      {"clips": [{"source": ")" + a + R"(", "in": 0, "out": 15, "start": 12, "mute": true,
                  "x": 250, "y": 60, "width": 120, "height": 90, "opacity": 0.9},
                 {"source": ")" + fixturePath("vfr_24_30.mp4") + R"(", "in": 20, "out": 120, "start": 30,
                  "mute": true, "x": 60, "y": 180, "width": 96, "height": 72}]},
      {"audio": [{"source": ")" + music + R"(", "start": 0, "volume": -12, "fadeIn": 0.5, "loop": true}]}],
    "layers": [
      {"type": "text", "text": "A timeline", "font": "DejaVu Sans", "size": 24, "color": "#FFFFFF",
       "x": 160, "y": 220, "align": "center", "from": 0, "to": 30},
      {"type": "rect", "x": 20, "y": 20, "width": 30, "height": 30, "color": "#ff000080", "from": 25, "to": 60}]})";
}

// A scene of one source, its video under and between layers.
std::string sourceScene(int width, int height) {
  // Unlike the tracks scene this one has no mix: reading its sound gives OSTREL_TIMELINE_E_NO_MIX.
  return R"({"source": ")" + fixturePath("h264_aac.mp4") + R"(", "in": 5, "out": 45,
    "canvas": {"width": 320, "height": 240},
    "output": {"width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
         R"(, "fps": 30, "codec": "rawvideo", "format": "rawvideo", "audio": false},
    "layers": [
      {"type": "rect", "x": 160, "y": 120, "width": 320, "height": 240, "color": "#335577"},
      {"type": "video", "x": 150, "y": 110, "width": 240, "height": 180, "rotation": 5},
      {"type": "text", "text": "One source", "font": "DejaVu Sans", "size": 20, "color": "#FFFF00",
       "x": 160, "y": 30, "align": "center", "from": 10, "to": 25}]})";
}

struct Media {
  std::string still, music;
};

// Writes into `dir`, so the paths returned are good only while that folder lives. The checks are
// EXPECT_EQ because gtest's fatal ASSERT_ forms need a function that returns void.
Media makeMedia(const TempDir& dir) {
  Media m{dir.file("still.jpg"), dir.file("music.wav")};
  // The filter receives n\,40: a bare comma would end the select filter and start another. The
  // still is thus the one picture with index 40, counted from 0.
  EXPECT_EQ(runCommand(kFfmpeg + "-i '" + fixturePath("h264_aac.mp4") +
                       "' -vf 'select=eq(n\\,40)' -frames:v 1 -q:v 2 '" + m.still + "'"),
            0);
  // At 1.5 s the tone is shorter than the timeline, so its "loop" has a seam to test, and at 44100
  // Hz it must be resampled for the 48000 Hz mix.
  EXPECT_EQ(runCommand(kFfmpeg + "-f lavfi -i sine=frequency=660:sample_rate=44100:duration=1.5 -ac 1 '" +
                       m.music + "'"),
            0);
  return m;
}

// The frames `ostrel export` writes for the scene, raw BGRA one after another.
std::string exportedFrames(const TempDir& dir, const std::string& name, const std::string& scene) {
  // `name` must be new within a test's folder, since both the scene and the output are named after
  // it.
  const std::string path = dir.file(name + ".json"), out = dir.file(name + ".bgra");
  writeText(path, scene);
  EXPECT_EQ(runCommand(ostrelCommand("export '" + path + "' '" + out + "'") + " >/dev/null"), 0);
  // If the command failed to write a file this is empty, and the size checks of the callers then
  // fail before any byte is compared.
  return readFile(out);
}

// Owns one open timeline and closes it at the end of the scope. Declare it after the TempDir, so
// that it is closed before the folder with its media is removed, and pass it by reference: a copy
// would close the same timeline twice.
struct Opened {
  OstrelTimeline* t = nullptr;
  ~Opened() { CloseTimeline(t); }
};

// Hands the timeline back through `o` because ASSERT_EQ can only stand in a function that returns
// void.
void openText(const std::string& scene, Opened& o) {
  char message[512] = "";
  ASSERT_EQ(OpenTimelineText(scene.c_str(), "", &o.t, message, sizeof message), 0) << message;
}

// Checks frame `k` drawn at width x height against the exported bytes.
void expectFrame(OstrelTimeline* t, int64_t k, int width, int height, const std::string& exported) {
  const size_t bytes = size_t(width) * height * 4;
  // A stride wider than the row: the padding stays as it was.
  const int stride = width * 4 + 8;
  // The filler is put in the padding as well as the pixels, so a write past a row's end can be
  // told from an untouched byte.
  std::vector<uint8_t> frame(size_t(stride) * height, 0xAB);
  char message[512] = "";
  ASSERT_EQ(RenderTimelineFrameWithMessage(t, k, frame.data(), width, height, stride, message, sizeof message), 0)
      << "frame " << k << ": " << message;
  // Frame `k` ends at byte (k + 1) * bytes; without this check the memcmp below could read past
  // the end of a short export.
  ASSERT_GE(exported.size(), (size_t(k) + 1) * bytes);
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    // Row `y` starts at a different place on each side, as only the drawn frame has padding. At
    // width 320, row 2 is at byte 2576 of the frame but at 2560 within the exported picture. Each
    // unequal row adds one, however many of its bytes differ.
    differing += std::memcmp(frame.data() + size_t(y) * stride, exported.data() + size_t(k) * bytes + size_t(y) * width * 4,
                             size_t(width) * 4) != 0;
    // The first byte after the row's pixels is the one an overlong row would overwrite first.
    EXPECT_EQ(frame[size_t(y) * stride + width * 4], 0xAB);
  }
  EXPECT_EQ(differing, 0) << "frame " << k << ": " << differing << " rows differ";
}

// Every frame forward, then every frame in a random order.
void expectEveryFrame(OstrelTimeline* t, int width, int height, const std::string& exported) {
  int64_t count = 0;
  ASSERT_EQ(GetTimelineInfo(t, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr), 0);
  // The raw export has no header or padding, so its size alone proves the number of frames: 307200
  // bytes for each at 320 x 240.
  ASSERT_EQ(exported.size(), size_t(count) * width * height * 4);
  for (int64_t k = 0; k < count; ++k) expectFrame(t, k, width, height, exported);
  std::vector<int64_t> order(static_cast<size_t>(count));
  for (int64_t k = 0; k < count; ++k) order[size_t(k)] = k;
  // The fixed seed repeats the same order on the next run. A frame that leaned on the one drawn
  // before it could pass the forward loop and fail here, where most steps jump backwards or far
  // ahead.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int64_t k : order) expectFrame(t, k, width, height, exported);
}

TEST(TimelineApi, FramesOfATimelineAreTheRawExportsInAnyOrder) {
  TempDir dir;
  const Media m = makeMedia(dir);
  // Raw video without sound makes the output file nothing but pixels, which can be compared byte
  // for byte.
  const std::string scene = tracksScene(m.still, m.music, 320, 240, R"("format": "rawvideo", "audio": false)");
  const std::string exported = exportedFrames(dir, "tracks", scene);
  Opened o;
  openText(scene, o);
  int32_t width = 0, height = 0, num = 0, den = 0, rate = 0, channels = 0;
  int64_t count = 0;
  ASSERT_EQ(GetTimelineInfo(o.t, &width, &height, &num, &den, &count, &rate, &channels), 0);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 240);
  // Compares the rate as a fraction by cross-multiplying, so 25/1 and 50/2 would both pass.
  EXPECT_EQ(num * 1, 25 * den);
  // The mix's format is reported even though this scene's output has "audio": false.
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(channels, 2);
  expectEveryFrame(o.t, 320, 240, exported);
}

TEST(TimelineApi, AnotherSizeIsTheExportAtThatSize) {
  TempDir dir;
  const Media m = makeMedia(dir);
  // 160 x 128 is 5:4 while the canvas is 4:3, so the comparison also covers how a canvas is placed
  // in an output of another shape.
  const std::string small =
      exportedFrames(dir, "small", tracksScene(m.still, m.music, 160, 128, R"("format": "rawvideo", "audio": false)"));
  Opened o;
  openText(tracksScene(m.still, m.music, 320, 240, R"("format": "rawvideo", "audio": false)"), o);
  // The timeline was opened with a 320 x 240 output; the size comes from the drawing call alone.
  // The frames go back and forth to make it seek both ways.
  for (int64_t k : {40, 3, 22, 60}) expectFrame(o.t, k, 160, 128, small);
}

TEST(TimelineApi, FramesOfAOneSourceSceneAreTheRawExports) {
  TempDir dir;
  const std::string exported = exportedFrames(dir, "source", sourceScene(320, 240));
  Opened o;
  openText(sourceScene(320, 240), o);
  expectEveryFrame(o.t, 320, 240, exported);
  // Room for the four stereo samples asked for, two floats each.
  float sound[8];
  EXPECT_EQ(ReadTimelineSound(o.t, 0, 4, sound), OSTREL_TIMELINE_E_NO_MIX);
}

// Root mean square of interleaved stereo samples [first, end).
double rms(const std::vector<float>& s, size_t first, size_t end) {
  // `first` and `end` count stereo pairs, so each is doubled to index floats: 24000 to 60000
  // covers 72000 values. `end` must be greater than `first`, or the division has nothing to divide
  // by, and `s` must hold 2 * end values.
  double sum = 0;
  for (size_t i = 2 * first; i < 2 * end; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(2 * (end - first)));
}

TEST(TimelineApi, TheMixReadInAnyOrderIsTheOneTheExportWrites) {
  TempDir dir;
  const Media m = makeMedia(dir);
  // NUT can carry the raw video together with a sound stream, and "loudness" makes the mix pass
  // through a level adjustment that both ways of reading it must share.
  const std::string scene = tracksScene(m.still, m.music, 320, 240, R"("format": "nut", "loudness": -20)");
  Opened o;
  openText(scene, o);
  int64_t frames = 0;
  ASSERT_EQ(GetTimelineInfo(o.t, nullptr, nullptr, nullptr, nullptr, &frames, nullptr, nullptr), 0);
  // At 25 frames a second each frame lasts 1920 samples of the 48000 Hz mix.
  const int64_t samples = frames * 48000 / 25;
  std::vector<float> whole(size_t(samples) * 2);
  // One read from start to end is the reference for the pieces below.
  ASSERT_EQ(ReadTimelineSound(o.t, 0, int32_t(samples), whole.data()), 0);
  // Pieces read out of order, across the fade in, the loop's seam at 1.5 s
  // and the end.
  std::vector<float> part;
  // The fade in lasts 24000 samples and the music restarts at 72000. So 23000 to 26000 spans the
  // end of the fade, 70000 to 73000 and 71900 to 74900 span the seam, and samples - 3000 stops
  // exactly at the end.
  for (int64_t first : {int64_t(70000), int64_t(100), int64_t(23000), samples - 3000, int64_t(71900), int64_t(0)}) {
    const int32_t count = int32_t(std::min<int64_t>(3000, samples - first));
    // 9 lies far outside the level of any sound here, so a value the call leaves unwritten fails
    // the comparison.
    part.assign(size_t(count) * 2, 9);
    ASSERT_EQ(ReadTimelineSound(o.t, first, count, part.data()), 0);
    for (int32_t i = 0; i < count * 2; ++i)
      ASSERT_NEAR(part[size_t(i)], whole[size_t(first) * 2 + i], 1e-6) << "sample " << first + i / 2;
  }
  // Past the end: silence.
  part.assign(200, 9);
  // Starts ten samples after the end; the call must still succeed and overwrite every 9 with 0.
  ASSERT_EQ(ReadTimelineSound(o.t, samples + 10, 100, part.data()), 0);
  for (float v : part) ASSERT_EQ(v, 0);

  // The export's sound, decoded from its AAC: the same level over the music.
  const std::string path = dir.file("mix.json"), out = dir.file("mix.nut"), pcm = dir.file("mix.f32");
  writeText(path, scene);
  ASSERT_EQ(runCommand(ostrelCommand("export '" + path + "' '" + out + "'") + " >/dev/null"), 0);
  // Decodes to the layout ReadTimelineSound uses, interleaved stereo floats at 48000 Hz, so that
  // `rms` can take both.
  ASSERT_EQ(runCommand(kFfmpeg + "-i '" + out + "' -map 0:a -f f32le -ac 2 -ar 48000 '" + pcm + "'"), 0);
  const std::string bytes = readFile(pcm);
  std::vector<float> decoded(bytes.size() / 4);
  // Copied rather than cast, as the string's bytes are not float objects; the host must be
  // little-endian like the f32le data.
  std::memcpy(decoded.data(), bytes.data(), decoded.size() * 4);
  // The decoded sound may be up to 2048 stereo samples shorter than the timeline, but not more.
  ASSERT_GE(decoded.size() / 2, size_t(samples) - 2048);
  // From 0.5 s to 1.25 s, after the fade in and before the music's seam. AAC does not keep sample
  // values, so only the level is compared.
  const double ours = rms(whole, 24000, 60000), theirs = rms(decoded, 24000, 60000);
  // Without this, two nearly silent mixes could agree in level and prove nothing.
  EXPECT_GT(ours, 0.01);
  // Half a decibel either way lets the ratio lie between about 0.944 and 1.059.
  EXPECT_NEAR(20 * std::log10(theirs / ours), 0, 0.5);
}

// A scene `ostrel export` refuses: OpenTimeline gives the message it prints.
struct Refusal {
  // Also names the scene file written for the case, so it must be unique and fit for a file name.
  const char* name;
  std::string scene;
};

TEST(TimelineApi, OpenGivesTheExportsRefusalAndLeavesNothingOpen) {
  TempDir dir;
  const std::string a = fixturePath("h264_aac.mp4");
  // Each scene breaks one thing: a misspelt key, an end past the source, a file that does not
  // exist, unfinished JSON, and an "out" before its "in".
  const std::vector<Refusal> cases = {
      {"bad_key", R"({"tracks": [{"clips": [{"color": "#000000", "frames": 5}, {"source": ")" + a +
                      R"(", "in": 0, "out": 10, "sped": 2}]}]})"},
      {"out_past_end", R"({"tracks": [{"clips": [{"source": ")" + a + R"(", "in": 0, "out": 100000}]}]})"},
      {"missing_source", R"({"tracks": [{"clips": [{"source": "nowhere.mp4", "in": 0, "out": 10}]}]})"},
      {"not_json", R"({"tracks": [)"},
      {"one_source_range", R"({"source": ")" + a + R"(", "in": 40, "out": 30})"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".json");
    writeText(path, c.scene);
    // The order of the redirections matters: stderr first takes over the captured output, then
    // stdout is dropped. The other way round both would be dropped.
    const std::string printed =
        commandOutput(ostrelCommand("export '" + path + "' '" + dir.file("out.mp4") + "'") + " 2>&1 >/dev/null");
    ASSERT_EQ(printed.rfind("ostrel export: ", 0), 0u) << printed;
    // Cuts the 15 characters of "ostrel export: " checked above; the next line keeps only the
    // first line of what is left.
    std::string said = printed.substr(15);
    said = said.substr(0, said.find('\n'));
    // A pointer that is not null and is never followed: finding null afterwards proves that the
    // refused open wrote to it.
    OstrelTimeline* t = reinterpret_cast<OstrelTimeline*>(&dir);
    char message[1024] = "";
    EXPECT_EQ(OpenTimeline(path.c_str(), &t, message, sizeof message), OSTREL_TIMELINE_E_SCENE);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(said, message);
    // In memory the message starts at the key path, without the file's name.
    t = nullptr;
    EXPECT_EQ(OpenTimelineText(c.scene.c_str(), dir.path().c_str(), &t, message, sizeof message),
              OSTREL_TIMELINE_E_SCENE);
    EXPECT_EQ(t, nullptr);
    // Messages that begin with the scene file's path are compared without it: the 2 skips the
    // colon and space after the path.
    if (said.rfind(path + ": ", 0) == 0) {
      EXPECT_EQ(said.substr(path.size() + 2), message);
    }
    // A short buffer takes the message's start.
    char shortMessage[8];
    // Eight bytes hold seven characters and the terminating zero.
    EXPECT_EQ(OpenTimeline(path.c_str(), &t, shortMessage, sizeof shortMessage), OSTREL_TIMELINE_E_SCENE);
    EXPECT_EQ(std::string(shortMessage), said.substr(0, 7));
  }
  OstrelTimeline* t = nullptr;
  // A null message buffer of size 0 is accepted. A file that is absent counts as a bad scene, a
  // null path as a bad argument.
  EXPECT_EQ(OpenTimeline(dir.file("absent.json").c_str(), &t, nullptr, 0), OSTREL_TIMELINE_E_SCENE);
  EXPECT_EQ(OpenTimeline(nullptr, &t, nullptr, 0), OSTREL_TIMELINE_E_ARGUMENT);
}

TEST(TimelineApi, RefusesFramesAndSizesOutOfRange) {
  TempDir dir;
  Opened o;
  openText(sourceScene(320, 240), o);
  std::vector<uint8_t> frame(320 * 240 * 4);
  int64_t count = 0;
  ASSERT_EQ(GetTimelineInfo(o.t, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr), 0);
  // Frames run from 0 to count - 1, so `count` is the first one out of range.
  EXPECT_EQ(RenderTimelineFrame(o.t, count, frame.data(), 320, 240, 1280), OSTREL_TIMELINE_E_ARGUMENT);
  EXPECT_EQ(RenderTimelineFrame(o.t, -1, frame.data(), 320, 240, 1280), OSTREL_TIMELINE_E_ARGUMENT);
  // One byte less than the 320 * 4 = 1280 a row needs.
  EXPECT_EQ(RenderTimelineFrame(o.t, 0, frame.data(), 320, 240, 1279), OSTREL_TIMELINE_E_ARGUMENT);
  // The stride fits 8 pixels exactly, so it is the picture size that is refused here.
  EXPECT_EQ(RenderTimelineFrame(o.t, 0, frame.data(), 8, 8, 32), OSTREL_TIMELINE_E_ARGUMENT);
  EXPECT_EQ(RenderTimelineFrame(nullptr, 0, frame.data(), 320, 240, 1280), OSTREL_TIMELINE_E_ARGUMENT);
  // The same call with every argument in range succeeds, which shows that the refusals came from
  // the changed arguments and left the timeline usable.
  EXPECT_EQ(RenderTimelineFrame(o.t, 0, frame.data(), 320, 240, 1280), 0);
}

TEST(TimelineApi, TwoTimelinesDrawSideBySideOnTwoThreads) {
  TempDir dir;
  const Media m = makeMedia(dir);
  const std::string tracks = tracksScene(m.still, m.music, 320, 240, R"("format": "rawvideo", "audio": false)");
  const std::string tracksFrames = exportedFrames(dir, "tracks", tracks);
  const std::string sourceFrames = exportedFrames(dir, "source", sourceScene(320, 240));
  Opened a, b;
  openText(tracks, a);
  openText(sourceScene(320, 240), b);
  // Counts failures through a pointer and leaves the checks to the main thread. Each thread gets
  // its own timeline, counter and buffer, so nothing here needs a lock. The memcmp runs only when
  // the drawing succeeded.
  auto draw = [](OstrelTimeline* t, const std::string* exported, int64_t frames, int* mismatches) {
    std::vector<uint8_t> frame(320 * 240 * 4);
    const size_t bytes = frame.size();
    // Steps of 3 keep the test short: 60 frames give 20 drawings, 0 to 57.
    for (int64_t k = 0; k < frames; k += 3) {
      if (RenderTimelineFrame(t, k, frame.data(), 320, 240, 1280) != 0 ||
          std::memcmp(frame.data(), exported->data() + size_t(k) * bytes, bytes) != 0)
        ++*mismatches;
    }
  };
  int mismatchesA = 0, mismatchesB = 0;
  std::thread first(draw, a.t, &tracksFrames, 60, &mismatchesA);
  std::thread second(draw, b.t, &sourceFrames, 30, &mismatchesB);
  // The mix of the first is read beside both drawings.
  std::vector<float> sound(48000 * 2);
  // EXPECT_EQ, not ASSERT_EQ: returning from the test here would destroy threads that are still
  // joinable, which ends the program.
  EXPECT_EQ(ReadTimelineSound(a.t, 0, 48000, sound.data()), 0);
  // The counters may be read only after both joins.
  first.join();
  second.join();
  EXPECT_EQ(mismatchesA, 0);
  EXPECT_EQ(mismatchesB, 0);
}

// The tracks scene with its sound, H.264 and AAC in the container the
// output's name gives.
std::string encodedTracksScene(const Media& m) {
  std::string scene = tracksScene(m.still, m.music, 320, 240, R"("audio": true)");
  // Must match the text in tracksScene to the letter, with its comma and space. If it is not
  // found, `replace` gets npos and throws std::out_of_range.
  const std::string raw = R"("codec": "rawvideo", )";
  return scene.replace(scene.find(raw), raw.size(), "");
}

// What an export told its progress callback.
struct Progress {
  // The callback writes these members during the export without a lock; the test reads them once
  // ExportTimeline has returned.
  std::vector<int64_t> done;
  int64_t total = -1;
  bool sameThread = true;
  // Taken when the object is made, so make it on the thread that will call ExportTimeline.
  std::thread::id caller = std::this_thread::get_id();
  // A cancel once this many frames are done, from another thread.
  int64_t cancelAt = -1;
  // Atomic because the cancelling thread polls it while the callback sets it.
  std::atomic<bool> reached{false};
};

void noteProgress(int64_t done, int64_t total, void* user) {
  // `user` is the pointer given to ExportTimeline, so it must point to a Progress that outlives
  // the export.
  Progress& p = *static_cast<Progress*>(user);
  p.done.push_back(done);
  p.total = total;
  // Once false it stays false, so a single call from another thread is enough to fail the check.
  p.sameThread = p.sameThread && std::this_thread::get_id() == p.caller;
  // With the default -1 no cancel is ever signalled.
  if (p.cancelAt >= 0 && done >= p.cancelAt) p.reached = true;
}

// The files in `folder`, by name.
std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // A directory is listed in no particular order; sorting lets the result be compared with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

struct ExportCase {
  const char* name;
  std::string scene;
  // The size of the scene's output, needed to find a frame in the exported bytes.
  int width, height;
};

TEST(TimelineApi, ExportWritesTheCommandsFileAndTellsItsProgress) {
  TempDir dir;
  const Media m = makeMedia(dir);
  const std::vector<ExportCase> cases = {
      {"tracks", tracksScene(m.still, m.music, 320, 240, R"("format": "rawvideo", "audio": false)"), 320, 240},
      {"source", sourceScene(320, 240), 320, 240},
      {"tracks_small", tracksScene(m.still, m.music, 160, 128, R"("format": "rawvideo", "audio": false)"), 160, 128},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = exportedFrames(dir, c.name, c.scene);
    Opened o;
    openText(c.scene, o);
    int64_t count = 0;
    ASSERT_EQ(GetTimelineInfo(o.t, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr), 0);
    // A name of its own, so the file written by the command is not replaced.
    const std::string out = dir.file(std::string(c.name) + "_api.bgra");
    Progress progress;
    char message[512] = "";
    ASSERT_EQ(ExportTimeline(o.t, out.c_str(), noteProgress, &progress, message, sizeof message), 0) << message;
    const std::string ours = readFile(out);
    EXPECT_EQ(ours.size(), written.size());
    // A plain comparison inside EXPECT_TRUE keeps gtest from printing megabytes of pixels when it
    // fails.
    EXPECT_TRUE(ours == written) << "the file differs from the command's";
    // Every frame told, in order, on the caller's thread.
    ASSERT_EQ(progress.done.size(), size_t(count));
    // The callback reports frames finished, so the first value is 1 and the last is `count`.
    for (size_t i = 0; i < progress.done.size(); ++i) ASSERT_EQ(progress.done[i], int64_t(i) + 1);
    EXPECT_EQ(progress.total, count);
    EXPECT_TRUE(progress.sameThread);
    // A timeline that exported draws its frames still, and exports again
    // without a progress callback.
    expectFrame(o.t, count / 2, c.width, c.height, written);
    // Writes to the same path again, so this also covers replacing a finished file.
    ASSERT_EQ(ExportTimeline(o.t, out.c_str(), nullptr, nullptr, message, sizeof message), 0) << message;
    EXPECT_TRUE(readFile(out) == written);
  }
}

TEST(TimelineApi, AnExportWithSoundPlaysAsTheCommandsDoes) {
  TempDir dir;
  const Media m = makeMedia(dir);
  Opened o;
  openText(encodedTracksScene(m), o);
  int64_t count = 0;
  ASSERT_EQ(GetTimelineInfo(o.t, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr), 0);
  const std::string out = dir.file("tracks.mp4");
  char message[512] = "";
  ASSERT_EQ(ExportTimeline(o.t, out.c_str(), nullptr, nullptr, message, sizeof message), 0) << message;
  // The encoded file is judged by what ffprobe finds in it, not by its bytes: -count_frames
  // decodes the video stream and prints the number of pictures.
  EXPECT_EQ(commandOutput("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                          "-of csv=p=0 '" + out + "'"),
            std::to_string(count) + "\n");
  // One line for each stream in file order, so this fixes both which streams there are and that
  // video comes first.
  EXPECT_EQ(commandOutput("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + out + "'"),
            "video\naudio\n");
}

TEST(TimelineApi, ExportRefusesAsTheCommandDoesAndLeavesNoFile) {
  TempDir dir;
  const std::string scene = sourceScene(320, 240);
  const std::string path = dir.file("scene.json");
  writeText(path, scene);
  Opened o;
  char message[1024] = "";
  // Opened from the file, not from text, so that the timeline has a scene file of its own that an
  // export could overwrite.
  ASSERT_EQ(OpenTimeline(path.c_str(), &o.t, message, sizeof message), 0) << message;
  const std::string source = fixturePath("h264_aac.mp4");
  // Kept to show afterwards that the fixture, which other tests use too, was not touched.
  const std::string sourceBytes = readFile(source);
  // In turn: a folder that does not exist, the scene file itself, the video the scene reads, and a
  // folder in place of a file.
  const std::vector<std::string> outputs = {dir.file("absent/out.bgra"), path, source, dir.path()};
  for (const std::string& out : outputs) {
    SCOPED_TRACE(out);
    const std::string printed =
        commandOutput(ostrelCommand("export '" + path + "' '" + out + "'") + " 2>&1 >/dev/null");
    ASSERT_EQ(printed.rfind("ostrel export: ", 0), 0u) << printed;
    const std::string said = printed.substr(15, printed.find('\n') - 15);
    // Emptied so that the message of the previous case cannot pass for this one.
    message[0] = '\0';
    EXPECT_EQ(ExportTimeline(o.t, out.c_str(), nullptr, nullptr, message, sizeof message), OSTREL_TIMELINE_E_EXPORT);
    EXPECT_EQ(said, message);
  }
  EXPECT_EQ(readFile(path), scene);
  EXPECT_TRUE(readFile(source) == sourceBytes);
  // The listing would also show a temporary or partly written file left behind.
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"scene.json"});
  EXPECT_EQ(ExportTimeline(o.t, nullptr, nullptr, nullptr, message, sizeof message), OSTREL_TIMELINE_E_ARGUMENT);
  // An empty output path is refused as an argument, like a null one, and not as a failed export.
  EXPECT_EQ(ExportTimeline(o.t, "", nullptr, nullptr, message, sizeof message), OSTREL_TIMELINE_E_ARGUMENT);
  EXPECT_EQ(ExportTimeline(nullptr, "x.bgra", nullptr, nullptr, message, sizeof message), OSTREL_TIMELINE_E_ARGUMENT);
  EXPECT_EQ(CancelTimelineExport(nullptr), OSTREL_TIMELINE_E_ARGUMENT);
}

TEST(TimelineApi, ACancelFromAnotherThreadLeavesNoFileAndTheEarlierOneAsItWas) {
  TempDir dir;
  const Media m = makeMedia(dir);
  // A folder apart from the still and the music, so that its listing holds nothing but what
  // exports leave.
  const std::string folder = dir.file("out");
  std::filesystem::create_directory(folder);
  Opened o;
  openText(encodedTracksScene(m), o);
  int64_t count = 0;
  ASSERT_EQ(GetTimelineInfo(o.t, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr), 0);
  // The cancel is sent after 10 frames, so there must be plenty left for it to arrive before the
  // export ends by itself.
  ASSERT_GT(count, 40);
  // A cancel with no export running has no effect on the next one.
  EXPECT_EQ(CancelTimelineExport(o.t), 0);
  for (bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "over an earlier file" : "no file before");
    const std::string out = folder + "/cut.mp4";
    if (earlier) writeText(out, "an earlier file");
    Progress progress;
    // Set before the export and the cancelling thread start, as it is a plain integer.
    progress.cancelAt = 10;
    std::atomic<bool> finished{false};
    // ExportTimeline blocks this thread until it is done, so the cancel has to come from another.
    // Waiting for `finished` as well ends the loop when an export fails before frame 10; otherwise
    // the join below would never return.
    std::thread canceller([&] {
      while (!progress.reached && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      EXPECT_EQ(CancelTimelineExport(o.t), 0);
    });
    char message[512] = "";
    const int32_t rc = ExportTimeline(o.t, out.c_str(), noteProgress, &progress, message, sizeof message);
    // Must come before the join, which waits for the loop that reads it.
    finished = true;
    canceller.join();
    EXPECT_EQ(rc, OSTREL_TIMELINE_E_CANCELLED) << message;
    ASSERT_FALSE(progress.done.empty());
    // Progress stopped short of the last frame, so the export was really cut off and not just
    // reported as cancelled.
    EXPECT_LT(progress.done.back(), count);
    if (earlier) {
      // The earlier file must survive whole, which rules out writing into it while the export is
      // under way.
      EXPECT_EQ(readFile(out), "an earlier file");
      EXPECT_EQ(filesIn(folder), std::vector<std::string>{"cut.mp4"});
    } else {
      EXPECT_EQ(filesIn(folder), std::vector<std::string>{});
    }
  }
  // The timeline exports in full after a cancel.
  char message[512] = "";
  // Uses the same timeline, so it shows that the cancel did not stick to it.
  EXPECT_EQ(ExportTimeline(o.t, (folder + "/whole.mp4").c_str(), nullptr, nullptr, message, sizeof message), 0)
      << message;
}

TEST(TimelineApi, AnExportBesideAnotherTimelineDrawingOnAnotherThread) {
  TempDir dir;
  const Media m = makeMedia(dir);
  const std::string tracks = tracksScene(m.still, m.music, 320, 240, R"("format": "rawvideo", "audio": false)");
  const std::string tracksFrames = exportedFrames(dir, "tracks", tracks);
  const std::string sourceFrames = exportedFrames(dir, "source", sourceScene(320, 240));
  Opened exporting, drawing;
  openText(tracks, exporting);
  openText(sourceScene(320, 240), drawing);
  int mismatches = 0;
  // Draws on a timeline of its own while the main thread exports the other. `mismatches` is a
  // plain int that belongs to this thread until the join.
  std::thread preview([&] {
    std::vector<uint8_t> frame(320 * 240 * 4);
    for (int64_t k = 0; k < 30; ++k)
      if (RenderTimelineFrame(drawing.t, k, frame.data(), 320, 240, 1280) != 0 ||
          std::memcmp(frame.data(), sourceFrames.data() + size_t(k) * frame.size(), frame.size()) != 0)
        ++mismatches;
  });
  const std::string out = dir.file("background.bgra");
  char message[512] = "";
  const int32_t rc = ExportTimeline(exporting.t, out.c_str(), nullptr, nullptr, message, sizeof message);
  // Joined before the ASSERT_EQ below, which returns from the test on failure; destroying a thread
  // that is still joinable would end the program.
  preview.join();
  ASSERT_EQ(rc, 0) << message;
  EXPECT_TRUE(readFile(out) == tracksFrames);
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
