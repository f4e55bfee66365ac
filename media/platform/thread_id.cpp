#include "platform/thread_id.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace ostrel::media {

uint32_t currentThreadId() {
  // gettid() itself needs glibc 2.30; the system call works everywhere.
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

}  // namespace ostrel::media
