// The library prints nothing on the console: FFmpeg's own diagnostics are
// switched off when the library is loaded. Its error lines are kept instead,
// per thread, so that a failure can be reported with FFmpeg's reason.
#include "context/ffmpeg_messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

namespace ostrel::media {
namespace {

// The last error line FFmpeg logged on this thread.
thread_local char lastError[512];

void keepErrors(void* object, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  // The object's name ("libx264") instead of FFmpeg's prefix, which holds
  // its address.
  const AVClass* kind = object ? *static_cast<const AVClass* const*>(object) : nullptr;
  const char* name = kind && kind->item_name ? kind->item_name(object) : nullptr;
  char line[sizeof lastError];
  const int written = name ? std::snprintf(line, sizeof line, "%s: ", name) : 0;
  if (written < 0 || size_t(written) >= sizeof line) return;
  std::vsnprintf(line + written, sizeof line - written, format, arguments);
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == ' ')) line[--length] = '\0';
  if (length > size_t(written)) std::memcpy(lastError, line, length + 1);
}

struct QuietFfmpeg {
  QuietFfmpeg() {
    // SVT-AV1 prints its settings itself, not through FFmpeg's log, unless
    // its level says errors only (a host's own setting wins).
    setenv("SVT_LOG", "1", 0);
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(keepErrors);
  }
};
const QuietFfmpeg quietFfmpeg;

}  // namespace

void forgetFfmpegError() { lastError[0] = '\0'; }

std::string lastFfmpegError() { return lastError; }

}  // namespace ostrel::media
