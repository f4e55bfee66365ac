// No command writes over a file it reads: however the output names an
// input (the same path, a relative one, dots, a symbolic or a hard link),
// the command refuses before any work, names both, and the input is left
// exactly as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::TempDir;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct CommandRun {
  int status = -1;
  std::string console;
};

// Runs `ostrel ARGS` inside `dir`, so that relative names are relative to it.
CommandRun ostrelIn(const std::string& dir, const std::string& args) {
  const std::string console =
      commandOutput("cd '" + dir + "' && " + ostrelCommand(args) + " 2>&1; echo \"status=$?\"");
  CommandRun run;
  const size_t at = console.rfind("status=");
  if (at != std::string::npos) run.status = std::stoi(console.substr(at + 7));
  run.console = console.substr(0, at);
  return run;
}

// The ways an output can name the input dir/clip.mp4, each made in `dir`.
struct Naming {
  const char* what;
  std::string (*make)(const std::string& dir);  // returns the output's name
};
const Naming kNamings[] = {
    {"the same path", [](const std::string& dir) { return dir + "/clip.mp4"; }},
    {"a relative path", [](const std::string&) { return std::string("clip.mp4"); }},
    {"dots", [](const std::string& dir) {
       std::filesystem::create_directory(dir + "/sub");
       return std::string("./sub/.././/clip.mp4");
     }},
    {"a symbolic link", [](const std::string& dir) {
       std::filesystem::create_symlink(dir + "/clip.mp4", dir + "/link.mp4");
       return std::string("link.mp4");
     }},
    {"a hard link", [](const std::string& dir) {
       std::filesystem::create_hard_link(dir + "/clip.mp4", dir + "/hard.mp4");
       return dir + "/hard.mp4";
     }},
};

TEST(HostOutputOverInput, EveryCommandRefusesToWriteOverItsInput) {
  // Each command with its input dir/clip.mp4 and the output OUT.
  const struct {
    const char* name;
    std::string args;  // OUT stands for the output
  } commands[] = {
      {"export", "export scene.json OUT"},
      {"proxy", "proxy clip.mp4 OUT"},
      {"waveform", "waveform clip.mp4 OUT"},
      {"waveform plot", "waveform clip.mp4 out.wf --png OUT"},
      {"thumbs", "thumbs clip.mp4 OUT"},
  };
  for (const auto& command : commands) {
    for (const Naming& naming : kNamings) {
      SCOPED_TRACE(std::string(command.name) + " through " + naming.what);
      TempDir dir;
      std::filesystem::copy_file(fixturePath("tiny.mp4"), dir.file("clip.mp4"));
      // The scene names its source relative to itself.
      std::ofstream(dir.file("scene.json")) << R"({ "source": "clip.mp4" })";
      const std::string before = contents(dir.file("clip.mp4"));
      const std::string out = naming.make(dir.path());
      std::string args = command.args;
      args.replace(args.find("OUT"), 3, out);
      const CommandRun run = ostrelIn(dir.path(), args);
      EXPECT_EQ(run.status, 1) << run.console;
      EXPECT_NE(run.console.find(out + " is the same file as "), std::string::npos) << run.console;
      EXPECT_NE(run.console.find("clip.mp4: the output would overwrite its own input"), std::string::npos)
          << run.console;
      EXPECT_EQ(contents(dir.file("clip.mp4")), before) << "the input was changed";
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.wf"))) << "work started before the check";
    }
  }
}

// An export reads more than its source: the scene file and the pictures of
// its image layers are inputs too.
TEST(HostOutputOverInput, AnExportRefusesToWriteOverItsSceneOrAPicture) {
  TempDir dir;
  std::filesystem::copy_file(fixturePath("tiny.mp4"), dir.file("clip.mp4"));
  // Any valid PNG serves; the check comes before it is read.
  std::ofstream(dir.file("logo.png")) << "not read";
  const std::string scene = R"({ "source": "clip.mp4", "layers": [ { "type": "video" },
                                 { "type": "image", "path": "logo.png" } ] })";
  std::ofstream(dir.file("scene.json")) << scene;
  std::filesystem::create_symlink(dir.file("logo.png"), dir.file("logo-link.mp4"));
  const struct {
    std::string out;
    std::string message;
  } cases[] = {
      {"scene.json", "scene.json is the same file as the scene scene.json"},
      {"logo-link.mp4", "logo-link.mp4 is the same file as the picture of layers[1] logo.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const CommandRun run = ostrelIn(dir.path(), "export scene.json " + c.out);
    EXPECT_EQ(run.status, 1) << run.console;
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    EXPECT_EQ(contents(dir.file("scene.json")), scene);
    EXPECT_EQ(contents(dir.file("logo.png")), "not read");
  }
}

// The plot of `ostrel waveform` does not replace the waveform file.
TEST(HostOutputOverInput, TheWaveformPlotDoesNotReplaceTheWaveformFile) {
  TempDir dir;
  const CommandRun run = ostrelIn(dir.path(), "waveform " + fixturePath("tiny.mp4") + " out.wf --png ./out.wf");
  EXPECT_EQ(run.status, 1) << run.console;
  EXPECT_NE(run.console.find("./out.wf is the same file as the waveform file out.wf"), std::string::npos)
      << run.console;
  // Still the peaks, not a PNG.
  const std::string peaks = contents(dir.file("out.wf"));
  EXPECT_GE(peaks.size(), 20u);
  EXPECT_NE(peaks.rfind("\x89PNG", 0), 0u);
}

}  // namespace
