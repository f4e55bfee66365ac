#include "render_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace ostrel::render {
namespace {

// 511 characters and the terminating zero.
constexpr size_t kMessageBuffer = 512;

// The log's descriptor, -1 while none is open. Written only by setLogPath
// (while no other thread logs); read by WriteLog on any thread.
std::atomic<int> logFile{-1};

}  // namespace

void setLogPath(const char* path) {
  const int previous = logFile.exchange(-1);
  if (previous >= 0) close(previous);
  if (!path) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  static const char kStart[] = "--- LOG START ---\n";
  (void)!write(fd, kStart, sizeof kStart - 1);
  logFile.store(fd);
}

void WriteLog(const char* format, ...) {
  const int fd = logFile.load();
  if (fd < 0 || !format) return;
  char buffer[kMessageBuffer];
  va_list args;
  va_start(args, format);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (length < 0) return;
  const size_t bytes = size_t(length) < sizeof buffer ? size_t(length) : sizeof buffer - 1;
  (void)!write(fd, buffer, bytes);
}

int logFileDescriptor() { return logFile.load(); }

}  // namespace ostrel::render
