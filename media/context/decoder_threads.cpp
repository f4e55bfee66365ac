#include "context/decoder_threads.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ostrel::media {

namespace {

constexpr int kMinDecoderThreads = 2;
constexpr int kDefaultMaxDecoderThreads = 8;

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
  if (const char* setting = std::getenv("OSTREL_DECODER_THREADS")) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(setting, &end, 10);
    if (errno == 0 && end != setting && *end == '\0' && n >= 1 && n <= kMaxDecoderThreads) return int(n);
  }
  // Half the cores: the decoder shares the machine with the compositor's
  // band workers and, in an export, the encoder program. Frame threads past
  // what keeps the reader ahead only take cores and memory bandwidth from
  // them (an export ran 1.5 times faster with 7 threads than with 15 on 15
  // cores, while reading alone lost a tenth).
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores / 2, kMinDecoderThreads, kDefaultMaxDecoderThreads);
}

void enableDecoderThreads(AVCodecContext* decoder, int threads) {
  decoder->thread_count = kThreadSanitizer ? 1 : threads > 0 ? threads : decoderThreadCount();
  decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

}  // namespace ostrel::media
