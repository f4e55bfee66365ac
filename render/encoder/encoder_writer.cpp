#include "encoder_writer.h"

#include <chrono>
#include <utility>

#include "../engine/render_log.h"

namespace ostrel::render {

namespace {
// How often an idle writer looks at the stop flag without being woken.
constexpr std::chrono::milliseconds kIdleWait{100};
}  // namespace

int EncoderWriterThread(std::shared_ptr<EncoderHandOver> handOver) {
  blockBrokenPipeSignal();
  EncoderHandOver& h = *handOver;
  for (;;) {
    // The stop flag is read before the hand-over flag: SubmitFrame raises
    // the latter before StopEncoder raises the former on the same thread, so
    // a stop seen here never hides a frame handed over before it.
    const bool stopping = h.writerStop.load();
    if (!h.frameHandedOver.load()) {
      if (stopping) break;
      if (h.frameReadyEvent.waitFor(kIdleWait)) h.frameReadyEvent.reset();
      continue;  // the flag, not the event, says whether a frame is there
    }
    std::swap(h.frameBuffer, h.spareBuffer);
    h.frameHandedOver.store(false);
    h.bufferFreeEvent.set();
    if (h.pipeWrite && h.frameBuffer) {
      const WriteResult result = writeAll(h.pipeWrite.get(), h.frameBuffer.get(), h.frameBytes);
      if (result.error == 0)
        WriteLog("[WorkerThread] Write Success (%lu bytes)\n",
                 static_cast<unsigned long>(result.written));
      else
        WriteLog("[WorkerThread] FATAL: WriteFile Failed (Error: %lu)\n",
                 static_cast<unsigned long>(result.error));
    }
  }
  h.writerDone.set();
  return 0;
}

}  // namespace ostrel::render
