#include "encoder_writer.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "../os/render_log.h"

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
    const bool splicing = !h.inPipe.empty();
    if (splicing) {
      // The frame just written may still be read from: it takes the ring
      // place of the oldest, which has left the pipe and becomes the spare.
      PageMemory& oldest = h.inPipe[h.oldestInPipe];
      std::swap(oldest, h.frameBuffer);         // the written frame waits
      std::swap(h.frameBuffer, h.spareBuffer);  // the handed-over one is written
      h.oldestInPipe = (h.oldestInPipe + 1) % h.inPipe.size();
    } else {
      std::swap(h.frameBuffer, h.spareBuffer);
    }
    h.frameHandedOver.store(false);
    h.bufferFreeEvent.set();
    if (h.pipeWrite && h.frameBuffer) {
      const WriteResult result = splicing
                                     ? spliceAll(h.pipeWrite.get(), h.frameBuffer.get(), h.frameBytes)
                                     : writeAll(h.pipeWrite.get(), h.frameBuffer.get(), h.frameBytes);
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

void prepareSplicing(EncoderHandOver& h, long pipeBytes) {
  h.inPipe.clear();
  h.oldestInPipe = 0;
  const size_t page = pageBytes();
  if (pipeBytes <= 0 || h.frameBytes < page) return;
  // Each page of a frame takes a slot of its own in the pipe, so once a
  // frame is in, the pipe's slots hold nothing of the frame `frames` before
  // it.
  const size_t pipeSlots = size_t(pipeBytes) / page;
  const size_t framePages = (h.frameBytes + page - 1) / page;
  const size_t frames = std::max<size_t>(1, (pipeSlots + framePages - 1) / framePages);
  if (frames > kMaxSplicedFrames) return;
  std::vector<PageMemory> ring;
  ring.reserve(frames);
  for (size_t i = 0; i < frames; ++i) {
    PageMemory buffer(h.frameBytes);
    if (!buffer) return;
    ring.push_back(std::move(buffer));
  }
  h.inPipe = std::move(ring);
}

}  // namespace ostrel::render
