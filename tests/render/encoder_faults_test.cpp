// Encoder programs that misbehave during an export: one killed mid-export,
// one that reads slowly, one that never reads. The host goes on (every
// SubmitFrame returns, the failures are logged per frame), StopEncoder
// returns only once the program has exited, and a new export can start.
#include <gtest/gtest.h>
#include <ostrel/render.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "support/text_file.h"

namespace {

using ostrel::test::commandOutput;
using ostrel::test::TempDir;
using ostrel::test::countOf;
using ostrel::test::readFile;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Polls (bounded) until `path` holds a number; returns it, or -1.
pid_t waitForPid(const std::string& path) {
  for (int i = 0; i < 2000; ++i) {
    const std::string text = readFile(path);
    if (!text.empty() && text.back() == '\n') return pid_t(std::stol(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

class EncoderFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logPath_ = dir_.file("render.log");
    SetLogPath(logPath_.c_str());
    ASSERT_EQ(InitRenderEngine(), 0);
  }
  void TearDown() override { ReleaseRenderEngine(); }

  void submitFrames(int count) {
    for (int i = 0; i < count; ++i) {
      BeginFrame(float(i % 2), 0.5f, 0.25f, 1.0f);
      ASSERT_EQ(EndFrame(), 0);
      EXPECT_EQ(SubmitFrame(), 0) << "frame " << i;
    }
  }
  std::string log() const { return readFile(logPath_); }

  // A second export after the fault works end to end.
  void exportAgain(int width, int height) {
    ASSERT_EQ(InitMainBuf(width, height), 0);
    const std::string out = dir_.file("again.raw");
    const std::string line = "sh -c \"exec cat > '" + out + "'\"";
    ASSERT_EQ(StartEncoder(line.c_str(), width, height, 0), 0);
    submitFrames(2);
    StopEncoder();
    EXPECT_EQ(readFile(out).size(), size_t(width) * height * 4 * 2);
  }

  TempDir dir_;
  std::string logPath_;
};

// Killed while frames flow: the writes after its death fail with EPIPE (32)
// and are logged one by one; StopEncoder reaps the dead program and returns.
TEST_F(EncoderFaultsTest, EncoderKilledMidExport) {
  constexpr int kW = 160, kH = 90;
  ASSERT_EQ(InitMainBuf(kW, kH), 0);
  const std::string pidFile = dir_.file("pid");
  const std::string out = dir_.file("out.raw");
  const std::string line = "sh -c \"echo $$ > '" + pidFile + "'; exec cat > '" + out + "'\"";
  ASSERT_EQ(StartEncoder(line.c_str(), kW, kH, 0), 0);
  const pid_t pid = waitForPid(pidFile);
  ASSERT_GT(pid, 0);
  submitFrames(5);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // Until the writer meets the closed pipe, a frame may still go into the
  // pipe buffer; after a moment every write fails.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  submitFrames(6);
  StopEncoder();
  const std::string text = log();
  EXPECT_EQ(countOf(text, "Write Success") + countOf(text, "[WorkerThread] FATAL: WriteFile Failed (Error: 32)\n"),
            11u);
  EXPECT_GE(countOf(text, "[WorkerThread] FATAL: WriteFile Failed (Error: 32)\n"), 5u);
  exportAgain(kW, kH);
}

// A program that reads at its own slow pace (ffmpeg reading at the frame
// rate, -re): SubmitFrame waits for it, and every frame reaches the output.
TEST_F(EncoderFaultsTest, SlowReaderGetsEveryFrame) {
  constexpr int kW = 1920, kH = 1080, kFrames = 8;
  ASSERT_EQ(InitMainBuf(kW, kH), 0);
  const std::string out = dir_.file("slow.mkv");
  const std::string line = "ffmpeg -nostdin -v error -y -re -f rawvideo -pix_fmt bgra -s 1920x1080 "
                           "-r 25 -i - -c:v ffv1 \"" + out + "\"";
  ASSERT_EQ(StartEncoder(line.c_str(), kW, kH, 0), 0);
  submitFrames(kFrames);
  StopEncoder();
  // StopEncoder returned after the program exited: its file is complete.
  const std::string frames = commandOutput("ffprobe -v error -count_frames -select_streams v:0 "
                                           "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                           out + "'");
  EXPECT_EQ(std::stoi(frames.empty() ? "-1" : frames), kFrames);
  EXPECT_EQ(countOf(log(), "Write Success"), size_t(kFrames));
}

// A program that never reads and exits after a while: the writer blocks in
// its write once the pipe is full, and the export loop with it; when the
// program exits, the blocked write and every later one fail, SubmitFrame
// returns, and StopEncoder returns only after the program has exited.
TEST_F(EncoderFaultsTest, EncoderThatNeverReads) {
  constexpr int kW = 1920, kH = 1080, kFrames = 5;
  ASSERT_EQ(InitMainBuf(kW, kH), 0);
  const std::string marker = dir_.file("exited");
  const std::string line = "sh -c \"sleep 2; touch '" + marker + "'\"";
  ASSERT_EQ(StartEncoder(line.c_str(), kW, kH, 0), 0);
  // 8 MB frames: the pipe holds at most two, so the export must wait.
  submitFrames(kFrames);
  StopEncoder();
  EXPECT_TRUE(exists(marker)) << "StopEncoder returned before the encoder exited";
  const std::string text = log();
  const size_t failed = countOf(text, "[WorkerThread] FATAL: WriteFile Failed (Error: 32)\n");
  EXPECT_EQ(countOf(text, "Write Success") + failed, size_t(kFrames));
  EXPECT_GE(failed, 2u) << "frames beyond the pipe's room cannot have been written";
  exportAgain(64, 36);
}

}  // namespace
