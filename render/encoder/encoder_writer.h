// The writer thread: takes each handed-over frame and writes it whole into
// the encoder's standard input.
#pragma once

#include <memory>

#include "encoder_pipe.h"

namespace ostrel::render {

// Runs until writerStop is set and no handed-over frame is waiting, so the
// last frame before a stop is always written. Write failures (a reader that
// has gone, with EPIPE and never SIGPIPE) are logged and the loop goes on.
// Sets writerDone as its last act. Returns 0.
int EncoderWriterThread(std::shared_ptr<EncoderHandOver> handOver);

// Frames of at least a page that a pipe of `pipeBytes` holds at most
// kMaxSplicedFrames of are given to the pipe by reference (the ffmpeg
// program reads a 1080p stream about twice as fast so, as nothing waits for
// the writer's copy): makes the ring of buffers the pipe may still read
// from. Otherwise, or without the memory, frames are copied into the pipe
// (inPipe stays empty). Before the writer starts.
void prepareSplicing(EncoderHandOver& handOver, long pipeBytes);
inline constexpr size_t kMaxSplicedFrames = 32;

}  // namespace ostrel::render
