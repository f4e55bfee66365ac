// examples/demo.json renders to the same bytes as when its golden hashes
// were taken: a change of any layer's drawing, of a default, of the canvas
// or of the scaling into the output shows as a changed frame. The scene is
// the demo's own, with a lossless source (so that nothing of a lossy
// encoder's choices enters the frames), raw BGRA output and no sound.
//
// After a change that is meant to alter the demo's pixels, write the new
// hashes with OSTREL_UPDATE_GOLDEN=1 and say why in the commit.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using ostrel::test::ostrelCommand;
using ostrel::test::readFile;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

constexpr int kFrames = 20;
constexpr size_t kFrameBytes = size_t(1280) * 720 * 4;  // the demo's output

const std::string kGolden = std::string(OSTREL_SOURCE_DIR) + "/tests/host/golden/demo_frames.txt";

// Replaces the one occurrence of `from` in `text`.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << "the demo scene has no " << from;
  ASSERT_EQ(text.find(from, at + 1), std::string::npos) << from << " twice";
  text.replace(at, from.size(), to);
}

uint64_t fnv1a(const char* data, size_t size) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ uint8_t(data[i])) * 1099511628211ull;
  return hash;
}

TEST(DemoGolden, DemoSceneRendersTheBytesItAlwaysHas) {
  TempDir dir;
  // 1080p test pattern stored losslessly as B, G, R: converted to the
  // canvas's BGRA without arithmetic.
  const std::string source = dir.file("source.mkv");
  ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=" +
                       std::to_string(kFrames / 30.0) +
                       " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -shortest"
                       " -c:v ffv1 -pix_fmt bgr0 -c:a pcm_s16le " + source),
            0);
  std::string scene = readFile(std::string(OSTREL_SOURCE_DIR) + "/examples/demo.json");
  replaceOnce(scene, R"("source": "../out/sample.mp4")", R"("source": ")" + source + "\"");
  replaceOnce(scene, R"("out": 120)", R"("out": )" + std::to_string(kFrames));
  replaceOnce(scene, R"("codec": "libx264", "crf": 20, "audio": true)",
              R"("codec": "rawvideo", "format": "rawvideo", "audio": false)");
  const std::string scenePath = dir.file("demo.json"), out = dir.file("demo.bgra");
  std::ofstream(scenePath) << scene;
  ASSERT_EQ(runCommand(ostrelCommand("export " + scenePath + " " + out) + " >/dev/null"), 0);
  const std::string frames = readFile(out);
  ASSERT_EQ(frames.size(), kFrameBytes * kFrames);

  std::ostringstream hashes;
  for (int f = 0; f < kFrames; ++f)
    hashes << "frame " << f << " " << std::hex << fnv1a(frames.data() + f * kFrameBytes, kFrameBytes) << std::dec
           << "\n";
  if (const char* update = std::getenv("OSTREL_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(kGolden) << hashes.str();
    GTEST_SKIP() << "wrote " << kGolden;
  }
  EXPECT_EQ(hashes.str(), readFile(kGolden)) << "examples/demo.json no longer renders the same bytes";
}

}  // namespace
