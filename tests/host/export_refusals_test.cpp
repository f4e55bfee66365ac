// Scenes that cannot give a good file are refused before the first frame
// is rendered, with the key path of what is wrong, and leave nothing in the
// output's folder: too many source clips at once for the upload slots, a
// codec and pixel format the container writes unreadably, a damaged JPEG
// or one whose header claims more than its data holds, a sound piece past
// its file's end, fades longer than their piece, two pieces at once on one
// sound track, and a scene nested too deep (refused in bounded memory).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve terabytes of address space
#else
constexpr bool kSanitized = false;
#endif

// Stills made by the ffmpeg program: a photo-like JPEG cut to a third, and
// a small grey one whose frame header is rewritten to claim 30000 x 3333.
void makeJpegs(const TempDir& dir) {
  ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=320x240 -frames:v 1 '" + dir.file("photo.jpg") +
                       "' && ffmpeg -nostdin -v error -y -f lavfi -i color=gray:s=16x16 -frames:v 1 -q:v 31 '" +
                       dir.file("grey.jpg") + "'"),
            0);
  const std::string photo = readFile(dir.file("photo.jpg"));
  std::ofstream(dir.file("cut.jpg"), std::ios::binary) << photo.substr(0, photo.size() / 3);
  std::string grey = readFile(dir.file("grey.jpg"));
  const size_t frame = grey.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  // Height, then width, big-endian, after the marker, length and precision.
  const unsigned height = 3333, width = 30000;
  grey[frame + 5] = char(height >> 8), grey[frame + 6] = char(height & 0xff);
  grey[frame + 7] = char(width >> 8), grey[frame + 8] = char(width & 0xff);
  std::ofstream(dir.file("claims.jpg"), std::ios::binary) << grey;
}

// A 4 s colour card and a sound track of `pieces`.
std::string withSound(const std::string& pieces) {
  return R"({ "tracks": [ { "clips": [ { "color": "#203040", "frames": 100 } ] }, { "audio": [ )" + pieces +
         R"( ] } ], "output": { "width": 64, "height": 36 } })";
}

// `count` tracks, each with one clip of the 10-frame fixture.
std::string clipsAtOnce(int count) {
  std::string tracks;
  for (int i = 0; i < count; ++i)
    tracks += std::string(i ? ", " : "") + R"({ "clips": [ { "source": ")" + fixturePath("tiny.mp4") +
              R"(", "in": 0, "out": 10 } ] })";
  return R"({ "tracks": [ )" + tracks + R"( ], "output": { "width": 64, "height": 36 } })";
}

TEST(HostExportRefusals, RefusesBeforeRenderingWhatCannotGiveAGoodFile) {
  TempDir media;
  makeJpegs(media);
  const std::string music = media.file("music.wav");  // 3 s
  ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=d=3 -ac 2 '" + music + "'"), 0);
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const struct {
    const char* what;
    std::string scene;
    std::string out, options;
    std::string message;
  } cases[] = {
      {"32 source clips at once", clipsAtOnce(32), "out.mp4", "",
       "32 source clips show at once on frame 0 (tracks[0].clips[0], tracks[1].clips[0]"},
      {"raw 4:2:0 into MOV",
       R"({ "source": ")" + fixturePath("tiny.mp4") +
           R"(", "output": { "codec": "rawvideo", "pixelFormat": "yuv420p", "width": 64, "height": 36 } })",
       "out.mov", "", "the mov container cannot hold rawvideo in yuv420p"},
      {"raw 4:2:0 into MOV through the encoder program",
       R"({ "source": ")" + fixturePath("tiny.mp4") +
           R"(", "output": { "codec": "rawvideo", "pixelFormat": "yuv420p", "width": 64, "height": 36 } })",
       "out.mov", "--encoder-program ffmpeg", "the mov container cannot hold rawvideo in yuv420p"},
      {"a JPEG cut to a third",
       R"({ "tracks": [ { "clips": [ { "image": ")" + media.file("cut.jpg") + R"(", "frames": 10 } ] } ] })",
       "out.mp4", "", "tracks[0].clips[0]: " + media.file("cut.jpg") + ": the JPEG is damaged or cut short"},
      {"a JPEG header claiming more than its data",
       R"({ "tracks": [ { "clips": [ { "image": ")" + media.file("claims.jpg") + R"(", "frames": 10 } ] } ] })",
       "out.mp4", "", "cannot hold the 30000 x 3333 pixels its header claims"},
      {"a sound piece past its file's end", withSound(R"({ "source": ")" + music + R"(", "in": 1, "out": 9 })"),
       "out.mp4", "", "tracks[1].audio[0].out: 9.000 s is past the end of the sound of " + music + " (3.000 s)"},
      {"fades longer than their piece",
       withSound(R"({ "source": ")" + music + R"(", "fadeIn": 2, "fadeOut": 2 })"), "out.mp4", "",
       "tracks[1].audio[0]: fadeIn (2.000 s) and fadeOut (2.000 s) together are longer than the piece plays (3.000 s)"},
      {"two sound pieces at once on a track",
       withSound(R"({ "source": ")" + music + R"(" }, { "source": ")" + music + R"(", "start": 25 })"), "out.mp4", "",
       "tracks[1].audio[1]: starts at 1.000 s, while tracks[1].audio[0] plays (until 3.000 s)"},
      {"a scene nested 200000 deep", R"({ "layers": )" + deep + " }", "out.mp4", "",
       "nested more than 64 levels deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string scene = dir.file("scene.json"), out = dir.file(c.out);
    std::ofstream(scene) << c.scene;
    // The deep scene within 4 GB of address space (it once took 17.9 GB).
    const std::string limit = c.scene == R"({ "layers": )" + deep + " }" && !kSanitized ? "ulimit -v 4000000; " : "";
    const std::string console = commandOutput(limit + ostrelCommand("export " + scene + " " + out + " " + c.options) +
                                              " 2>&1; echo \"status=$?\"");
    EXPECT_NE(console.find("status=1"), std::string::npos) << console;
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    // Not a frame rendered, nothing left.
    EXPECT_EQ(console.find("frames/s"), std::string::npos) << console;
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.insert(entry.path().filename());
    EXPECT_EQ(left, std::set<std::string>{"scene.json"}) << console;
  }
  // Their sound ones laid out right are taken: one piece after another,
  // fades that meet, out at the file's end.
  TempDir dir;
  const std::string scene = dir.file("scene.json");
  std::ofstream(scene) << withSound(R"({ "source": ")" + music + R"(", "out": 3, "fadeIn": 1.5, "fadeOut": 1.5 },
      { "source": ")" + music + R"(", "start": 75 })");
  EXPECT_EQ(runCommand(ostrelCommand("export " + scene + " " + dir.file("out.mp4")) + " > /dev/null 2>&1"), 0);
}

}  // namespace
