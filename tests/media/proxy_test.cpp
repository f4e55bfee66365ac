// CreateProxyFile: the proxy decodes back frame for frame at half size, intra
// only, video only; failures carry their message; every stage is logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/frame_number.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::TempDir;

// True when `stat` succeeds, so a folder counts too, and a path that can't be examined reads as
// absent. The failure tests use it to check that a refused run leaves no output behind.
bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Splits command output into its non-empty lines. Blank lines and the final newline add no entry:
// "a\n\nb\n" gives {"a", "b"}, so a test can compare the list or its length directly.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// What one call returned, with the error text copied out of the call's local buffer so that it
// outlives it.
struct Proxied {
  int32_t result;
  std::string error;
};

Proxied makeProxy(const std::string& input, const std::string& output, const char* encoder,
                  int32_t kbps = 1000) {
  // The preset text tells a call that wrote nothing from one that wrote a message: after a success
  // it must still be there.
  char error[256] = "untouched";
  const int32_t result = CreateProxyFile(input.c_str(), output.c_str(), encoder, 0, kbps, 0, error,
                                         sizeof error);
  // The string is built up to the first NUL, so this relies on CreateProxyFile terminating
  // whatever it writes.
  return {result, error};
}

// With `-count_frames` ffprobe decodes the whole stream, so this counts frames that really decode
// rather than a figure from the container header. Output that doesn't start with a number makes
// `std::stoll` throw, which fails the test.
int64_t decodedFrameCount(const std::string& path) {
  const std::string out = commandOutput("ffprobe -v error -select_streams v:0 -count_frames "
                                        "-show_entries stream=nb_read_frames -of csv=p=0 '" + path + "'");
  return std::stoll(out);
}

struct SizeCase {
  const char* fixture;
  // Each side is halved and rounded down to an even number, as 4:2:0 needs: 854 gives 427, then
  // 426; 719 gives 359, then 358.
  int width, height;  // of the proxy
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SizeCase. Without it a failing case would be printed as raw bytes instead of its fixture name.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.fixture; }

class ProxyOutput : public testing::TestWithParam<SizeCase> {};

TEST_P(ProxyOutput, HalfSizeIntraOnlyVideoOnlyMovWithEveryFrame) {
  const SizeCase& c = GetParam();
  TempDir dir;
  const std::string input = fixturePath(c.fixture);
  const std::string proxy = dir.file("proxy.mp4");  // the container is MOV whatever the name
  const Proxied made = makeProxy(input, proxy, "libx264");
  ASSERT_EQ(made.result, 0) << made.error;
  EXPECT_STREQ(made.error.c_str(), "untouched");

  const std::string format = commandOutput("ffprobe -v error -show_entries format=format_name:format_tags=major_brand "
                                           "-of csv=p=0 '" + proxy + "'");
  // FFmpeg gives MOV and MP4 the same format name, so it is the major brand that tells them apart;
  // "qt" occurs only in the QuickTime brand.
  EXPECT_NE(format.find("qt"), std::string::npos) << format;

  // One stream, the video, at half size in 4:2:0.
  EXPECT_EQ(lines(commandOutput("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,pix_fmt "
                                "-of csv=p=0 '" + proxy + "'")),
            std::vector<std::string>{"h264," + std::string("video,") + std::to_string(c.width) + "," +
                                     std::to_string(c.height) + ",yuv420p"});

  // Every packet is a key frame.
  const std::vector<std::string> flags = lines(commandOutput(
      "ffprobe -v error -show_entries packet=flags -of csv=p=0 '" + proxy + "'"));
  // Without this an empty packet list would pass the loop below with nothing checked.
  ASSERT_FALSE(flags.empty());
  for (const std::string& f : flags) ASSERT_EQ(f[0], 'K') << f;

  // Decoded back: as many frames as the source, in order, each still showing
  // its own frame number.
  const int64_t sourceFrames = decodedFrameCount(input);
  // Fatal on purpose: the size check and the loop below both build on this count.
  ASSERT_EQ(decodedFrameCount(proxy), sourceFrames);
  const std::string pixels = commandOutput("ffmpeg -v error -nostdin -i '" + proxy +
                                           "' -f rawvideo -pix_fmt bgra -");
  // The cast comes first so that the whole product is computed in size_t. At 960 x 540 a BGRA
  // frame takes 2,073,600 bytes.
  const size_t frameBytes = size_t(c.width) * c.height * 4;
  // Guarantees that each frame pointer formed in the loop has a full frame behind it.
  ASSERT_EQ(pixels.size(), frameBytes * sourceFrames);
  for (int64_t n = 0; n < sourceFrames; ++n) {
    const auto* frame = reinterpret_cast<const uint8_t*>(pixels.data() + n * frameBytes);
    // Equal counts alone would miss a dropped frame made up for by a repeated one, or two swapped;
    // the painted number shows both. Rows are packed, so the stride is width times 4.
    ASSERT_EQ(ostrel::test::frameNumberIn(frame, c.width, c.height, c.width * 4), n);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, ProxyOutput,
                         testing::Values(SizeCase{"fullhd.mp4", 960, 540},         // 1920 x 1080
                                         SizeCase{"odd_1921x1081.mkv", 960, 540},  // halves round down
                                         SizeCase{"size_854x480.mp4", 426, 240},   // ... to even
                                         SizeCase{"size_1366x768.mp4", 682, 384},
                                         SizeCase{"size_1279x719.mkv", 638, 358},
                                         SizeCase{"h264_aac.mp4", 160, 120},       // B-frames, audio
                                         SizeCase{"h264_aac.mkv", 160, 120},       // 29.97 fps
                                         SizeCase{"vp9_opus.webm", 160, 120},
                                         SizeCase{"mpeg4_pcm.mov", 160, 120}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, and must be
                           // unique. Turning the dot into an underscore keeps the extension, so
                           // h264_aac.mp4 and h264_aac.mkv stay apart.
                           std::string name = info.param.fixture;
                           for (char& ch : name) if (ch == '.') ch = '_';
                           return name;
                         });

// x264 records its settings in the stream ("... bitrate=N ..." in kbit/s,
// capped at 2000000). 2147484 kbit/s would overflow 32-bit bits per second and
// leave x264 without a bit rate.
TEST(Proxy, BitRateReachesTheEncoder) {
  TempDir dir;
  const std::string input = fixturePath("h264_aac.mp4");
  // Pairs of requested and recorded rate. 2147484 is the first value whose product with 1000
  // passes the signed 32-bit limit: 2,147,484,000 against 2,147,483,647.
  const std::pair<int32_t, int32_t> cases[] = {{100, 100}, {3000, 3000}, {2147484, 2000000}};
  for (const auto& [kbps, recorded] : cases) {
    SCOPED_TRACE(kbps);
    const std::string proxy = dir.file(std::to_string(kbps) + ".mov");
    ASSERT_EQ(makeProxy(input, proxy, "libx264", kbps).result, 0);
    // `-a` makes grep search the binary file as text and `-o` prints just the match. The output
    // keeps its newline, hence the "\n" in the expected text.
    const std::string settings = commandOutput("grep -a -o 'bitrate=[0-9]*' '" + proxy + "' | head -1");
    EXPECT_EQ(settings, "bitrate=" + std::to_string(recorded) + "\n");
  }
}

// The proxy keeps its source's colour description: the tags are on its
// stream, and the ffmpeg program, which follows them, shows the same colours
// in the proxy as in the source (the green bar of SMPTE bars).
TEST(Proxy, KeepsTheSourcesColourDescription) {
  TempDir dir;
  const struct {
    const char* fixture;
    const char* tags;  // color_range, color_space, color_transfer, color_primaries
  } cases[] = {
      {"bars_bt709.mp4", "tv,bt709,bt709,bt709"},
      {"bars_bt709_full.mp4", "pc,bt709,bt709,bt709"},
      {"bars_bt709_full.webm", "pc,bt709,bt709,bt709"},
      {"bars_untagged.mp4", "unknown,unknown,unknown,unknown"},
  };
  // Decodes the first frame to packed RGB and returns the three channels at (x, y). `width` must
  // be the file's real width, because it sets the row length.
  auto rgbAt = [](const std::string& file, int width, int x, int y) {
    const std::string rgb = commandOutput("ffmpeg -v error -nostdin -i '" + file +
                                          "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    // For x 340, y 80 in a 640-wide frame this is (80 * 640 + 340) * 3 = 154620.
    const size_t at = (size_t(y) * width + x) * 3;
    std::vector<int> pixel;
    // Short output yields fewer than three values, which the size checks below catch. The cast
    // matters where char is signed: a channel of 200 would otherwise read as -56.
    for (size_t i = at; i < at + 3 && i < rgb.size(); ++i) pixel.push_back(static_cast<uint8_t>(rgb[i]));
    return pixel;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    // The fixture's own extension stays in the name, so the MP4 and WebM versions of
    // bars_bt709_full get separate proxies.
    const std::string proxy = dir.file(std::string(c.fixture) + ".mov");
    const Proxied made = makeProxy(fixturePath(c.fixture), proxy, "libx264", 4000);
    ASSERT_EQ(made.result, 0) << made.error;
    EXPECT_EQ(commandOutput("ffprobe -v error -select_streams v -show_entries "
                            "stream=color_range,color_space,color_transfer,color_primaries -of csv=p=0 '" +
                            proxy + "'"),
              std::string(c.tags) + "\n");
    // The same spot in both pictures: (340, 80) at 640 wide is (170, 40) in the half-size proxy.
    const std::vector<int> source = rgbAt(fixturePath(c.fixture), 640, 340, 80);
    const std::vector<int> proxied = rgbAt(proxy, 320, 170, 40);
    ASSERT_EQ(source.size(), 3u);
    ASSERT_EQ(proxied.size(), 3u);
    // The tolerance of 4 leaves room for scaling and lossy coding. Comparing pixels as well as
    // tags catches a proxy whose tags are right but whose samples were converted to something
    // else.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(proxied[i], source[i], 4) << "channel " << i;
  }
}

// A turned phone clip stays turned and anamorphic pixels keep their shape:
// the display matrix and the pixel aspect ratio are on the proxy's stream.
TEST(Proxy, KeepsTheDisplayRotationAndPixelAspect) {
  TempDir dir;
  const struct {
    const char* fixture;
    const char* shown;  // sample_aspect_ratio[, rotation] as ffprobe prints them
  } cases[] = {
      {"rotated_90.mp4", "1:1,-90"},
      {"rotated_180.mp4", "1:1,-180"},
      {"rotated_270.mp4", "1:1,90"},
      {"anamorphic_4x3.mp4", "4:3"},
      {"anamorphic_32x27.mp4", "32:27"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string proxy = dir.file(std::string(c.fixture) + ".mov");
    const Proxied made = makeProxy(fixturePath(c.fixture), proxy, "libx264");
    ASSERT_EQ(made.result, 0) << made.error;
    const std::vector<std::string> shown = lines(commandOutput(
        "ffprobe -v error -select_streams v -show_entries stream=sample_aspect_ratio:stream_side_data=rotation "
        "-of csv=p=0 '" + proxy + "'"));
    ASSERT_FALSE(shown.empty());
    // An exact match, so "4:3" also requires that no rotation is printed. Angles are reported as
    // signed values, which is why the clip named 270 shows 90.
    EXPECT_EQ(shown[0], c.shown);
  }
}

struct FailureCase {
  const char* label;
  // Owns its text because fixturePath builds the path at run time; a pointer into that temporary
  // would dangle once the table is built.
  std::string input;
  const char* encoder;
  const char* message;
  bool leavesFile;
};

TEST(Proxy, EachFailureReportsItsMessage) {
  TempDir dir;
  // The cases follow the order of the stages: opening the input, finding the video, finding a
  // decoder, finding the encoder, opening it. "h264" names a decoder, so the encoder lookup must
  // refuse it, while "aac" is found and fails only when opened.
  const std::vector<FailureCase> cases = {
      {"missing input", fixturePath("missing.mp4"), "libx264", "Failed to open input file.", false},
      {"not media", fixturePath("not_media.mp4"), "libx264", "Failed to open input file.", false},
      {"no video", fixturePath("audio_only.m4a"), "libx264", "Failed to find a video stream in the input file.", false},
      {"cover art only", fixturePath("cover_art.mp3"), "libx264", "Failed to find a video stream in the input file.", false},
      {"unknown video codec", fixturePath("unknown_video_codec.mkv"), "libx264", "Failed to find a suitable decoder.", false},
      {"unknown encoder", fixturePath("h264_aac.mp4"), "no_such_encoder", "Specified encoder not found.", false},
      {"decoder name", fixturePath("h264_aac.mp4"), "h264", "Specified encoder not found.", false},
      {"audio encoder", fixturePath("h264_aac.mp4"), "aac", "Failed to open encoder.", false},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Labels contain spaces, which is fine here because the path goes straight to the call and not
    // through a shell.
    const std::string output = dir.file(std::string(c.label) + ".mov");
    const Proxied made = makeProxy(c.input, output, c.encoder);
    EXPECT_EQ(made.result, -1);
    EXPECT_EQ(made.error, c.message);
    EXPECT_EQ(fileExists(output), c.leavesFile);
  }
}

TEST(Proxy, OutputThatCannotBeOpened) {
  TempDir dir;
  // The folders in this path are not created by the test, so the failure comes from the output
  // while input and encoder are valid.
  const Proxied made = makeProxy(fixturePath("h264_aac.mp4"), dir.file("no/folder/p.mov"), "libx264");
  EXPECT_EQ(made.result, -1);
  EXPECT_EQ(made.error, "Could not open output file.");
}

// A hardware encoder is listed exactly when it works here: every listed one
// makes a proxy, and every H.264 hardware encoder of this FFmpeg build left
// out fails to open (a machine without NVIDIA or Intel devices lists none).
TEST(Proxy, HardwareEncodersAreListedExactlyWhenTheyOpen) {
  char list[1024];
  GetAvailableEncoders(list, sizeof list);
  std::vector<std::string> names;
  std::stringstream stream(list);
  for (std::string name; std::getline(stream, name, ',');) names.push_back(name);
  // Calling `pop_back` on an empty vector is undefined, so the list must hold at least one name
  // first. The next step also relies on libx264 being the last entry.
  ASSERT_FALSE(names.empty());
  names.pop_back();  // libx264, covered above
  TempDir dir;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const Proxied made = makeProxy(fixturePath("h264_aac.mp4"), dir.file(name + ".mov"), name.c_str());
    EXPECT_EQ(made.result, 0) << made.error;
  }
  const std::string encoders = commandOutput("ffmpeg -hide_banner -encoders 2>/dev/null");
  // This local stream hides the helper function `lines` for the rest of the test.
  std::stringstream lines(encoders);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string flags, name;
    // A table row starts with a flags column and then the encoder's name. Heading rows are split
    // the same way, but their second word lacks the "h264_" prefix and is skipped below.
    fields >> flags >> name;
    // `rfind` with position 0 can match only at the start, so this is a prefix test. Names already
    // tried above as listed encoders are skipped too.
    if (name.rfind("h264_", 0) != 0 || std::find(names.begin(), names.end(), name) != names.end()) continue;
    const std::string help = commandOutput("ffmpeg -hide_banner -h encoder=" + name + " 2>&1");
    // Only encoders whose help text names hardware devices fall under the rule; others with the
    // prefix are passed over.
    if (help.find("Supported hardware devices:") == std::string::npos) continue;
    SCOPED_TRACE(name);
    const Proxied made = makeProxy(fixturePath("h264_aac.mp4"), dir.file(name + ".mov"), name.c_str());
    EXPECT_EQ(made.result, -1);
    // The encoder must be found and then fail to open. A "not found" message would mean that the
    // ffmpeg program and the tested library offer different encoders.
    EXPECT_EQ(made.error, "Failed to open encoder.");
  }
  // The answer is kept: a second call gives the same text.
  char again[1024];
  GetAvailableEncoders(again, sizeof again);
  EXPECT_STREQ(again, list);
}

TEST(Proxy, ErrorBufferIsTruncatedAndTerminated) {
  TempDir dir;
  const std::string input = fixturePath("h264_aac.mp4");
  const std::string output = dir.file("p.mov");
  const std::string message = "Specified encoder not found.";
  // The message has 28 characters. Size 1 holds only the terminator, 28 loses the final period,
  // and 29 is the first that fits everything.
  for (int32_t size : {1, 2, 10, int32_t(message.size()), int32_t(message.size()) + 1}) {
    SCOPED_TRACE(size);
    // Four bytes beyond the stated size act as guards: they must still be '#' after the call.
    std::vector<char> buffer(size + 4, '#');
    EXPECT_EQ(CreateProxyFile(input.c_str(), output.c_str(), "nope", 0, 1000, 0, buffer.data(), size), -1);
    const size_t kept = std::min(message.size(), size_t(size) - 1);
    // Reading stops at the first NUL, so equality also shows that the terminator follows the kept
    // text directly. Size 10 keeps the nine letters of "Specified" and ends at index 9.
    EXPECT_EQ(std::string(buffer.data()), message.substr(0, kept));
    for (size_t i = kept + 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#');
  }
  // With no room even for a terminator nothing may be written. A negative size must not be taken
  // as unsigned, where -5 would become a huge length.
  for (int32_t size : {0, -5}) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(CreateProxyFile(input.c_str(), output.c_str(), "nope", 0, 1000, 0, buffer, size), -1);
    for (char ch : buffer) ASSERT_EQ(ch, '#');
  }
  // A null buffer with a positive size must still give the plain failure result.
  EXPECT_EQ(CreateProxyFile(input.c_str(), output.c_str(), "nope", 0, 1000, 0, nullptr, 64), -1);
}

TEST(Proxy, NullArgumentsAreRefused) {
  TempDir dir;
  const std::string input = fixturePath("h264_aac.mp4");
  const std::string output = dir.file("p.mov");
  char error[64];
  EXPECT_EQ(CreateProxyFile(nullptr, output.c_str(), "libx264", 0, 1000, 0, error, sizeof error), -1);
  EXPECT_STREQ(error, "A required argument is null.");
  EXPECT_EQ(CreateProxyFile(input.c_str(), nullptr, "libx264", 0, 1000, 0, error, sizeof error), -1);
  // A null encoder together with no error buffer: the refusal must not depend on having somewhere
  // to write the message.
  EXPECT_EQ(CreateProxyFile(input.c_str(), output.c_str(), nullptr, 0, 1000, 0, nullptr, 0), -1);
  EXPECT_FALSE(fileExists(output));
}

// At namespace scope because the callback is a plain function and can't carry state. It outlives
// each test, so the fixture empties it.
std::vector<std::string> logged;
void recordLine(const char* line) {
  // Strip the "[<thread id>] " prefix the log bridge adds.
  std::string text = line;
  const size_t end = text.find("] ");
  // Cuts only up to the first "] ", so the level tag survives: "[1234] [INFO] x" becomes "[INFO]
  // x". A line that doesn't start with a bracket is kept whole.
  logged.push_back(text[0] == '[' && end != std::string::npos ? text.substr(end + 2) : text);
}

class ProxyLog : public testing::Test {
 protected:
  void SetUp() override {
    SetGlobalLogCallback(recordLine);
    // Cleared after the callback is installed, so each test starts from an empty list even if
    // installing it logs something.
    logged.clear();
  }
  // The callback is global; left in place, it would go on collecting lines from tests that run
  // later.
  void TearDown() override { SetGlobalLogCallback(nullptr); }
};

TEST_F(ProxyLog, SuccessLogsEveryStage) {
  TempDir dir;
  ASSERT_EQ(makeProxy(fixturePath("h264_aac.mp4"), dir.file("p.mov"), "libx264").result, 0);
  // The complete log in order: a missing, extra, reordered or reworded line fails the comparison.
  // The step numbers go from 2 to 4, and the texts must match as they stand.
  const std::vector<std::string> expected = {
      "[STATE] ==================== CreateProxyFile START (Rev.25.3 - Fallback) ====================",
      "[INFO] Requested Encoder: libx264",
      "[STATE] STEP 1: Opening input and preparing software decoder...",
      "[INFO] Decoder opened: h264. Resolution: 320x240, Format: yuv420p",
      "[STATE] STEP 2: Preparing output and encoder...",
      "[INFO] Encoder configured: libx264. Resolution: 160x120, Format: yuv420p",
      "[STATE] STEP 4: Preparing software scaler (sws_getContext)...",
      "[INFO] Software scaler initialized.",
      "[STATE] STEP 5: Starting main processing loop...",
      "[STATE] STEP 6: Flushing pipelines...",
      "[SUCCESS] File processing completed successfully.",
      "[STATE] STEP 7: Cleaning up all resources...",
  };
  EXPECT_EQ(logged, expected);
}

TEST_F(ProxyLog, FailureLogsTheMessageThenCleansUp) {
  TempDir dir;
  ASSERT_EQ(makeProxy(fixturePath("h264_aac.mp4"), dir.file("p.mov"), "no_such_encoder").result, -1);
  // The decoder lines come before the failure because the encoder is looked up only in step 2.
  // After the fatal line step 7 still runs, and no success line appears.
  const std::vector<std::string> expected = {
      "[STATE] ==================== CreateProxyFile START (Rev.25.3 - Fallback) ====================",
      "[INFO] Requested Encoder: no_such_encoder",
      "[STATE] STEP 1: Opening input and preparing software decoder...",
      "[INFO] Decoder opened: h264. Resolution: 320x240, Format: yuv420p",
      "[STATE] STEP 2: Preparing output and encoder...",
      "[FATAL] An exception occurred: Specified encoder not found.",
      "[STATE] STEP 7: Cleaning up all resources...",
  };
  EXPECT_EQ(logged, expected);
}

}  // namespace
