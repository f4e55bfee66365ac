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

}  // namespace ostrel::render
