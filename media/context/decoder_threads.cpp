#include "context/decoder_threads.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/usable_cores.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ostrel::media {

namespace {

constexpr int kMinDecoderThreads = 2;
constexpr int kDefaultMaxDecoderThreads = 8;
// Up to this many usable cores the decoder takes every one of them.
constexpr int kSmallMachineCores = 4;
// Pictures above this many pixels (1920 x 1088) have their threads sized by
// their rate: 4 threads per 30 frames a second decode 4K 10-bit HEVC at 20
// Mbit/s three times faster than real time on a 15-core machine with a
// load of 20, and keep 4K H.264 at 40 Mbit/s in step too; playback with 7
// threads was no smoother and held 140 MB more.
constexpr long kLargePicturePixels = 1920L * 1088;
constexpr int kLargePictureThreadsPer30Fps = 4;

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

// The count the environment names, or 0.
int threadsFromEnvironment() {
  if (const char* setting = std::getenv("OSTREL_DECODER_THREADS")) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(setting, &end, 10);
    if (errno == 0 && end != setting && *end == '\0' && n >= 1 && n <= kMaxDecoderThreads) return int(n);
  }
  return 0;
}

}  // namespace

int decoderThreadCount(int width, int height, double framesPerSecond) {
  const int threads = decoderThreadCount();
  if (kThreadSanitizer || threadsFromEnvironment() > 0 || long(width) * height <= kLargePicturePixels) return threads;
  const int per30 = framesPerSecond > 0 ? int(std::ceil(framesPerSecond / 30.0)) : 1;
  return std::min(threads, std::max(kMinDecoderThreads, kLargePictureThreadsPer30Fps * per30));
}

int decoderThreadCount() {
  // FFmpeg's frame threads hand pictures over through atomics inside the
  // uninstrumented libraries, which ThreadSanitizer cannot see: under it the
  // decoders stay on one thread, so its reports are about this library's own
  // threads.
  if (kThreadSanitizer) return 1;
  if (const int named = threadsFromEnvironment()) return named;
  // Half the usable cores, but all of them up to 4: the decoder shares them
  // with the compositor's band workers and, in an export, the encoder.
  // Frame threads past what keeps the reader ahead only take cores and
  // memory bandwidth from them (an export ran 1.5 times faster with 7
  // threads than with 15 on 15 cores, while reading alone lost a tenth). On
  // 4 cores (taskset -c 0-3) a 1080p export spent the least CPU with 4
  // threads and was a fifth slower with 2.
  const int cores = static_cast<int>(common::usableCores());
  return std::clamp(std::max(cores / 2, std::min(cores, kSmallMachineCores)), kMinDecoderThreads,
                    kDefaultMaxDecoderThreads);
}

void enableDecoderThreads(AVCodecContext* decoder, int threads) {
  decoder->thread_count = kThreadSanitizer ? 1 : threads > 0 ? threads : decoderThreadCount();
  decoder->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
}

}  // namespace ostrel::media
