// An export stopped by SIGINT (Ctrl-C) or SIGTERM while it writes: it
// exits with 128 + the signal's number, a good file that lay at the output
// before is left byte for byte as it was, nothing it wrote stays behind (no
// temporary file, no encoder log), and the message starts on a line of its
// own after the progress bar. Run on a terminal (a pseudo-terminal), where
// the bar redraws one line. An export that fails leaves the earlier file
// alike.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using ostrel::test::binPath;
using ostrel::test::commandOutput;
using ostrel::test::fixturePath;
using ostrel::test::ostrelCommand;
using ostrel::test::readFile;
using ostrel::test::TempDir;

struct Interrupted {
  int status = -1;       // exit status, or -1 when the process did not exit by itself
  int killedBy = 0;      // the signal that ended it, if one did
  std::string console;   // what it wrote on the terminal
};

// The names in `folder`, hidden ones too.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Runs `ostrel export scene out extra...` on a pseudo-terminal and sends it
// `signal` once it renders and has written into its folder (a file other
// than those that were there, or the output changed).
Interrupted exportAndInterrupt(const std::string& scene, const std::string& out, const std::vector<std::string>& extra,
                               int signal) {
  const std::string folder = std::filesystem::path(out).parent_path();
  const std::set<std::string> before = namesIn(folder);
  const std::string original = readFile(out);
  std::vector<std::string> args = {binPath("ostrel"), "export", scene, out};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Interrupted run;
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) {
    ADD_FAILURE() << "forkpty failed";
    return run;
  }
  fcntl(terminal, F_SETFL, O_NONBLOCK);
  auto drain = [&] {
    char buffer[4096];
    for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) run.console.append(buffer, size_t(n));
  };
  auto writing = [&] {
    if (run.console.find("frames/s") == std::string::npos) return false;
    for (const std::string& name : namesIn(folder)) {
      const std::string path = folder + "/" + name;
      if (before.count(name) == 0 && std::filesystem::file_size(path) > 0) return true;
    }
    return readFile(out) != original;
  };
  // Bounds for a broken run only: the export takes minutes to finish, the
  // signal comes within a second or two.
  const auto start = std::chrono::steady_clock::now();
  bool sent = false;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    pollfd p{terminal, POLLIN, 0};
    poll(&p, 1, 20);
    drain();
    if (!sent && writing()) {
      kill(pid, signal);
      sent = true;
    }
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the export did not end" << (sent ? " after the signal" : " nor start writing");
      break;
    }
  }
  drain();
  close(terminal);
  EXPECT_TRUE(sent) << run.console;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.killedBy = WTERMSIG(status);
  return run;
}

TEST(HostExportInterrupt, StopsCleanlyAndLeavesTheEarlierFileAsItWas) {
  const std::string source = fixturePath("long.mp4");
  // Slow enough to be caught in the middle: 1440 lossless 1080p frames
  // with sound, or a timeline of one slowed clip with its mix.
  const std::string oneSource =
      R"({ "source": ")" + source + R"(", "output": { "fps": 240, "crf": 0 }, "layers": [ { "type": "video" } ] })";
  const std::string tracks = R"({ "tracks": [ { "clips": [ { "source": ")" + source +
                             R"(", "in": 0, "out": 150, "speed": 0.1 } ] } ], "output": { "fps": 120, "crf": 0 } })";
  const struct {
    const char* what;
    const std::string& scene;
    std::vector<std::string> options;
    int signal;
  } cases[] = {
      {"writer", oneSource, {}, SIGINT},
      {"writer", oneSource, {}, SIGTERM},
      {"encoder program", oneSource, {"--encoder-program", "ffmpeg"}, SIGINT},
      {"encoder program", oneSource, {"--encoder-program", "ffmpeg"}, SIGTERM},
      {"timeline", tracks, {}, SIGINT},
      {"timeline", tracks, {}, SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ", " + strsignal(c.signal));
    TempDir dir;
    const std::string scene = dir.file("scene.json"), out = dir.file("out.mp4");
    std::ofstream(scene) << c.scene;
    // A good file from an earlier export lies at the output.
    std::filesystem::copy_file(fixturePath("tiny.mp4"), out);
    const std::string earlier = readFile(out);
    ASSERT_FALSE(earlier.empty());

    const Interrupted run = exportAndInterrupt(scene, out, c.options, c.signal);
    EXPECT_EQ(run.killedBy, 0) << run.console;
    EXPECT_EQ(run.status, 128 + c.signal) << run.console;
    EXPECT_TRUE(readFile(out) == earlier) << "the earlier file was changed";
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.mp4", "scene.json"})) << run.console;
    // The bar's line is ended before the message.
    const size_t said = run.console.find("ostrel export: interrupted");
    ASSERT_NE(said, std::string::npos) << run.console;
    ASSERT_GT(said, 0u);
    EXPECT_EQ(run.console[said - 1], '\n') << run.console;
  }
}

// The encoder program writes the whole file and then fails (a wrapper of
// the ffmpeg program that exits with 3): the export fails, and the file at
// the output is the one before.
TEST(HostExportInterrupt, AFailedExportLeavesTheEarlierFileAsItWas) {
  TempDir dir, bin;
  const std::string program = bin.file("failing-ffmpeg");
  std::ofstream(program) << "#!/bin/sh\nffmpeg \"$@\"\nexit 3\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string scene = dir.file("scene.json"), out = dir.file("out.mp4");
  std::ofstream(scene) << R"({ "source": ")" << fixturePath("tiny.mp4")
                       << R"(", "output": { "width": 64, "height": 36 } })";
  std::filesystem::copy_file(fixturePath("long.mp4"), out);
  const std::string earlier = readFile(out);
  const std::string console =
      commandOutput(ostrelCommand("export " + scene + " " + out + " --encoder-program " + program) +
                    " 2>&1; echo status=$?");
  EXPECT_NE(console.find("status=1"), std::string::npos) << console;
  EXPECT_NE(console.find("the encoder failed after 10 of 10 frames (exit status 3)"), std::string::npos) << console;
  EXPECT_NE(console.find(out + " is as it was"), std::string::npos) << console;
  EXPECT_TRUE(readFile(out) == earlier) << "the earlier file was changed";
  // Nothing of the export's stays (the program said nothing: no log kept).
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.mp4", "scene.json"})) << console;
}

// Through a symbolic link the export replaces the file the link names, and
// the link stays.
TEST(HostExportInterrupt, AnExportThroughASymbolicLinkReplacesTheFileItNames) {
  TempDir dir;
  const std::string scene = dir.file("scene.json"), real = dir.file("real.mp4"), out = dir.file("out.mp4");
  std::ofstream(scene) << R"({ "source": ")" << fixturePath("tiny.mp4")
                       << R"(", "output": { "width": 64, "height": 36 } })";
  std::filesystem::copy_file(fixturePath("long.mp4"), real);
  std::filesystem::create_symlink("real.mp4", out);
  const std::string earlier = readFile(real);
  const std::string console = commandOutput(ostrelCommand("export " + scene + " " + out) + " 2>&1; echo status=$?");
  EXPECT_NE(console.find("status=0"), std::string::npos) << console;
  EXPECT_TRUE(std::filesystem::is_symlink(out));
  EXPECT_FALSE(readFile(real) == earlier) << "the file the link names was not replaced";
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"out.mp4", "real.mp4", "scene.json"})) << console;
}

}  // namespace
