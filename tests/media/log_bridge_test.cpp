// The log bridge: line format with the kernel thread id, the 1023-character
// cut, registration, and whole lines from threads logging at once.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "context/log_bridge.h"

namespace {

using ostrel::media::LogMessage;
using ostrel::media::setLogCallback;

// Registers a collecting callback with the bridge, logs through LogMessage and compares the stored
// lines with the exact text expected. The callback and its storage are globals because the bridge
// takes a plain function pointer, so the fixture empties the lines before each test and
// unregisters after it. Every registration itself logs one line, which the expected counts
// include.
std::mutex linesMutex;
std::vector<std::string> lines;  // guarded by linesMutex
std::atomic<int> inside{0};
std::atomic<bool> overlapped{false};

void collect(const char* line) {
  // Invocations must never overlap; make an overlap likely to be seen.
  if (inside.fetch_add(1) != 0) overlapped = true;
  std::this_thread::yield();
  {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.emplace_back(line);
  }
  inside.fetch_sub(1);
}

// Gives the id of the thread that calls it, so it must run on the thread that logs.
std::string prefix() { return "[" + std::to_string(syscall(SYS_gettid)) + "] "; }

class LogBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.clear();
  }
  void TearDown() override { setLogCallback(nullptr); }
  std::vector<std::string> taken() {
    std::lock_guard<std::mutex> lock(linesMutex);
    return lines;
  }
};

TEST_F(LogBridge, RegistrationConfirmsOnTheCallingThreadAndNullIsSilent) {
  setLogCallback(nullptr);
  LogMessage("dropped %d", 1);
  EXPECT_TRUE(taken().empty());

  setLogCallback(&collect);
  ASSERT_EQ(taken(), std::vector<std::string>{prefix() + "Log callback registered successfully."});

  LogMessage("API: %s called.", "Play");
  EXPECT_EQ(taken().back(), prefix() + "API: Play called.");

  setLogCallback(nullptr);
  LogMessage("after unregistering");
  EXPECT_EQ(taken().size(), 2u);
}

TEST_F(LogBridge, LongMessageIsCutAt1023Characters) {
  setLogCallback(&collect);
  const std::string longMessage(2000, 'x');
  LogMessage("%s", longMessage.c_str());
  // The limit covers the message alone: the prefix comes on top, and exactly 1023 characters pass
  // uncut.
  EXPECT_EQ(taken().back(), prefix() + std::string(1023, 'x'));
  LogMessage("%s", std::string(1023, 'y').c_str());
  EXPECT_EQ(taken().back(), prefix() + std::string(1023, 'y'));
}

TEST_F(LogBridge, LinesFromSeveralThreadsArriveWholeAndNeverOverlap) {
  setLogCallback(&collect);
  constexpr int kThreads = 4, kLines = 300;
  overlapped = false;
  std::vector<std::thread> threads;
  std::vector<std::string> prefixes(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &prefixes] {
      // Each worker writes only its own element of a vector sized beforehand, so no lock is
      // needed; join makes the values readable.
      prefixes[t] = prefix();
      for (int i = 0; i < kLines; ++i) LogMessage("thread %d line %d %s", t, i, std::string(200, 'a' + t).c_str());
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(overlapped);
  const std::vector<std::string> got = taken();
  ASSERT_EQ(got.size(), 1u + kThreads * kLines);
  std::vector<int> next(kThreads, 0);
  // Index 0 holds the registration line, hence 1 + 4 * 300 = 1201 lines in all.
  for (size_t i = 1; i < got.size(); ++i) {
    int t = -1, n = -1;
    // %*u skips the thread id without counting it, so a full match returns 2.
    ASSERT_EQ(std::sscanf(got[i].c_str(), "[%*u] thread %d line %d", &t, &n), 2) << got[i];
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(n, next[t]++) << "lines of one thread stay in order";
    EXPECT_EQ(got[i], prefixes[t] + "thread " + std::to_string(t) + " line " + std::to_string(n) +
                          " " + std::string(200, 'a' + t));
  }
}

}  // namespace
