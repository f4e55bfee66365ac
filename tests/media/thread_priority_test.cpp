// The audio thread's priority raise: best effort, confined to the calling
// thread, and undone exactly.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/thread_priority.h"

namespace {

using namespace ostrel::media;

// Compares nice values before, during and after a raise made on a separate thread, and accepts
// both outcomes, since the system may refuse it. Linux keeps a nice value for each thread, so
// PRIO_PROCESS is given a thread id here.
int niceOf(pid_t tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }
pid_t selfTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

TEST(ThreadPriority, RaiseTouchesOnlyTheCallingThreadAndRevertRestoresIt) {
  const int processNice = niceOf(selfTid());
  std::thread audio([&] {
    const pid_t tid = selfTid();
    const int before = niceOf(tid);
    const ThreadPriorityToken token = raiseAudioThreadPriority();
    if (token.raised) {
      EXPECT_LT(niceOf(tid), before);
      EXPECT_EQ(token.previousNice, before);
    } else {
      EXPECT_EQ(niceOf(tid), before) << "a refused raise changes nothing";
    }
    // The process id is also the main thread's id, so this reads a thread other than the raised
    // one.
    EXPECT_EQ(niceOf(static_cast<pid_t>(getpid())), processNice) << "other threads keep theirs";
    revertThreadPriority(token);
    EXPECT_EQ(niceOf(tid), before);
  });
  audio.join();
  revertThreadPriority(ThreadPriorityToken{});  // nothing to undo: no effect
  EXPECT_EQ(niceOf(selfTid()), processNice);
}

}  // namespace
