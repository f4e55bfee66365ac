#include "context/log_bridge.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <sstream>

#include "platform/thread_id.h"

namespace ostrel::media {
namespace {

// The message limit: 1023 characters plus the terminator.
constexpr size_t kMessageBufferSize = 1024;

std::atomic<LogCallback> registeredCallback{nullptr};
// Serialises callback invocations across every thread and context.
std::mutex logMutex;

}  // namespace

void LogMessage(const char* format, ...) {
  LogCallback callback = registeredCallback.load(std::memory_order_acquire);
  if (!callback) return;

  char message[kMessageBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);

  // Logging never fails its caller: a line that cannot be built is dropped.
  try {
    std::ostringstream line;
    line << "[" << currentThreadId() << "] " << message;
    const std::string text = line.str();

    std::lock_guard<std::mutex> lock(logMutex);
    callback(text.c_str());
  } catch (...) {
  }
}

void setLogCallback(LogCallback callback) {
  registeredCallback.store(callback, std::memory_order_release);
  if (callback) LogMessage("Log callback registered successfully.");
}

}  // namespace ostrel::media
