// Decoder threading: every video decoder of the library decodes on several
// threads (FFmpeg's frame threads, and slice threads where a codec has no
// frame threading). Threading changes neither a pixel nor a frame's time;
// a frame-threaded decoder only holds back up to one frame per thread, which
// every reader gets back by draining the decoder at the end of the file.
#pragma once

extern "C" {
struct AVCodecContext;
}

namespace ostrel::media {

// Threads one decoder uses: half the CPUs the process may run on (its
// affinity mask) but every one of the first 4, 2 to 8 in all, unless the
// environment's OSTREL_DECODER_THREADS names a whole number from 1 to 16
// (anything else there is ignored); 1 in a ThreadSanitizer build.
int decoderThreadCount();

// Threads for a decoder of width x height pictures at `framesPerSecond`
// (0 when unknown): decoderThreadCount(), but for pictures larger than
// 1080p no more than keep up with the rate. Each frame thread holds
// pictures of its own (25 MB each at 10-bit 4K), and past what decodes the
// stream well ahead of real time, more threads only add memory. The
// environment's setting wins, as for decoderThreadCount().
int decoderThreadCount(int width, int height, double framesPerSecond);

// The most threads a caller can ask for.
inline constexpr int kMaxDecoderThreads = 16;

// Sets the thread count (`threads`, or decoderThreadCount() for 0; 1 in a
// ThreadSanitizer build whatever is asked) and types on a decoder context;
// call before avcodec_open2.
void enableDecoderThreads(AVCodecContext* decoder, int threads = 0);

}  // namespace ostrel::media
