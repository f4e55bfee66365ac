// A timeline's mix normalised to a loud target ("loudness": -14) on
// transient material: the written file, decoded and measured by the ffmpeg
// program's EBU R128 meter, is within 1 LU of the target and its true peak
// below the -1 dBTP ceiling (with half a dB for the AAC encoder's
// rounding). Where the ceiling keeps the target out of reach (a train of
// clicks), the export says so.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::ostrelCommand;
using ostrel::test::runCommand;
using ostrel::test::TempDir;

struct Measured {
  double lufs = 0, truePeakDb = 0;
  bool read = false;
};

// The ffmpeg program's ebur128 filter on the file's decoded sound.
Measured measure(const std::string& path) {
  const std::string said = commandOutput("ffmpeg -nostdin -hide_banner -i '" + path +
                                         "' -af ebur128=peak=true -f null - 2>&1");
  std::smatch lufs, peak;
  Measured m;
  const size_t summary = said.rfind("Summary:");
  if (summary == std::string::npos) return m;
  const std::string tail = said.substr(summary);
  if (!std::regex_search(tail, lufs, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)")) ||
      !std::regex_search(tail, peak, std::regex(R"(True peak:\s+Peak:\s+(-?[0-9.]+|-inf) dBFS)")))
    return m;
  m.lufs = std::stod(lufs[1]);
  m.truePeakDb = std::stod(peak[1]);
  m.read = true;
  return m;
}

TEST(HostExportLoudness, ALoudTargetOnDrumsKeepsTheTruePeakCeiling) {
  const struct {
    const char* what;
    const char* sound;  // lavfi, 8 s of stereo at 48 kHz
    bool reachable;
  } cases[] = {
      // A kick, a tom and tone pips every eighth of a second: peaks 15 dB
      // over the loudness, so -14 LUFS needs 4 to 5 dB of limiting.
      {"drums",
       "aevalsrc='0.8*sin(2*PI*55*t)*exp(-18*mod(t,0.5))+0.5*sin(2*PI*180*t)*exp(-30*mod(t+0.25,0.5))+"
       "0.6*sin(2*PI*3000*t)*exp(-400*mod(t,0.125))':s=48000:d=8",
       true},
      // Clicks of 0.4 ms: all their sound is their peaks.
      {"clicks", "aevalsrc='0.9*lt(mod(t,0.125),0.0004)':s=48000:d=8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string sound = dir.file("sound.wav"), scene = dir.file("scene.json"), out = dir.file("out.mp4");
    ASSERT_EQ(runCommand("ffmpeg -nostdin -v error -y -f lavfi -i \"" + std::string(c.sound) + "\" -ac 2 '" + sound + "'"),
              0);
    std::ofstream(scene) << R"({ "tracks": [ { "clips": [ { "color": "#203040", "frames": 200 } ] },
        { "audio": [ { "source": ")" << sound << R"(" } ] } ],
      "output": { "width": 64, "height": 36, "loudness": -14 } })";
    const std::string console = commandOutput(ostrelCommand("export " + scene + " " + out) + " 2>&1; echo status=$?");
    ASSERT_NE(console.find("status=0"), std::string::npos) << console;
    const Measured m = measure(out);
    ASSERT_TRUE(m.read) << out;
    // The summary says what the file measures, as the ffmpeg program does.
    std::smatch said;
    ASSERT_TRUE(std::regex_search(console, said, std::regex(R"(sound at (-?[0-9.]+) LUFS, true peak (-?[0-9.]+) dBTP)")))
        << console;
    EXPECT_NEAR(std::stod(said[1]), m.lufs, 0.2) << console;
    EXPECT_NEAR(std::stod(said[2]), m.truePeakDb, 0.2) << console;
    if (c.reachable) {
      EXPECT_NEAR(m.lufs, -14, 1.0) << console;
      EXPECT_LE(m.truePeakDb, -0.5) << console;
      EXPECT_EQ(console.find("warning"), std::string::npos) << console;
    } else {
      EXPECT_LT(m.lufs, -15) << console;
      EXPECT_NE(console.find("LU from the target -14.0 LUFS"), std::string::npos) << console;
    }
  }
}

}  // namespace
