#include "context/decoder_threads.h"

#include <algorithm>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ostrel::media {

namespace {

constexpr int kMaxDecoderThreads = 16;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

}  // namespace

int decoderThreadCount() {
  // FFmpeg's frame threads hand pictures over through atomics inside the
  // uninstrumented libraries, which ThreadSanitizer cannot see: under it the
  // decoders stay on one thread, so its reports are about this library's own
  // threads.
  if (kThreadSanitizer) return 1;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kMaxDecoderThreads);
}

void enableDecoderThreads(AVCodecContext* decoder) {
  decoder->thread_count = decoderThreadCount();
  decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

}  // namespace ostrel::media
