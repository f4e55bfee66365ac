// The media tools share no state: proxies and waveforms of different files
// made on several threads at once, with the log callback registered, come
// out exactly as when made one after the other.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::fixturePath;
using ostrel::test::TempDir;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::atomic<int> loggedLines{0};
void countLine(const char*) { loggedLines.fetch_add(1, std::memory_order_relaxed); }

struct Job {
  std::string input;
  bool proxy;  // else a waveform
};

int32_t run(const Job& job, const std::string& output) {
  if (!job.proxy) return GenerateWaveformFile(job.input.c_str(), output.c_str(), nullptr);
  char error[128];
  return CreateProxyFile(job.input.c_str(), output.c_str(), "libx264", 0, 800, 0, error, sizeof error);
}

TEST(MediaToolsSoak, ConcurrentJobsMatchSequentialOnes) {
  const std::vector<Job> jobs = {
      {fixturePath("h264_aac.mp4"), true},      {fixturePath("vp9_opus.webm"), true},
      {fixturePath("h264_aac.mkv"), false},     {fixturePath("surround51.mp4"), false},
      {fixturePath("ramp_48k_2997.mkv"), false}, {fixturePath("mpeg4_pcm.mov"), true},
  };
  TempDir dir;
  std::vector<std::string> alone;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const std::string out = dir.file("alone" + std::to_string(i));
    ASSERT_EQ(run(jobs[i], out), 0) << jobs[i].input;
    alone.push_back(contents(out));
  }

  loggedLines = 0;
  SetGlobalLogCallback(countLine);
  std::vector<int32_t> results(jobs.size(), -100);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < jobs.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = run(jobs[i], dir.file("together" + std::to_string(i))); });
  }
  for (std::thread& t : threads) t.join();
  SetGlobalLogCallback(nullptr);

  for (size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(jobs[i].input);
    EXPECT_EQ(results[i], 0);
    // libx264 on its automatic thread count is deterministic for intra-only
    // frames at a fixed bit rate, so even the proxies match byte for byte.
    EXPECT_EQ(contents(dir.file("together" + std::to_string(i))), alone[i]);
  }
  // Every proxy logs its twelve stage lines (plus the registration line).
  EXPECT_EQ(loggedLines.load(), 1 + 3 * 12);
}

}  // namespace
