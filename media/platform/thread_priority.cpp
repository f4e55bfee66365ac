#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace ostrel::media {
namespace {

// A clearly raised but not real-time priority: a real-time policy could let
// a misbehaving audio loop starve the machine, a nice value cannot.
constexpr int kAudioNice = -11;

id_t threadId() { return static_cast<id_t>(syscall(SYS_gettid)); }

}  // namespace

ThreadPriorityToken raiseAudioThreadPriority() {
  ThreadPriorityToken token;
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, threadId());
  if (current == -1 && errno != 0) return token;
  if (current <= kAudioNice) return token;
  // On Linux this changes only the calling thread.
  if (setpriority(PRIO_PROCESS, threadId(), kAudioNice) != 0) return token;
  token.raised = true;
  token.previousNice = current;
  return token;
}

void revertThreadPriority(const ThreadPriorityToken& token) {
  if (token.raised) setpriority(PRIO_PROCESS, threadId(), token.previousNice);
}

}  // namespace ostrel::media
