// The external encoder: a child process whose standard input is a pipe, one
// frame buffer handed between the rendering thread and a writer thread, and
// the writer that pours each frame into the pipe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "../platform/event.h"
#include "../platform/process.h"

namespace ostrel::render {

// The state that the rendering thread and the writer thread share. Both hold
// a reference: when StopEncoder gives up waiting for a writer that is still
// inside a slow write, the buffer, the pipe and the events live on until that
// writer has finished with them, and the pipe closes when it lets go.
struct EncoderHandOver {
  // Write end of the encoder's standard-input pipe (close-on-exec).
  UniqueFd pipeWrite;
  // frameBytes bytes; null when that size could not be allocated.
  std::unique_ptr<uint8_t[]> frameBuffer;
  size_t frameBytes = 0;

  // frameBuffer belongs to the rendering thread between taking
  // bufferFreeEvent and setting frameReadyEvent, to the writer between
  // taking frameReadyEvent and setting bufferFreeEvent.
  Event frameReadyEvent{Event::Reset::Manual, Event::Initial::Clear};
  Event bufferFreeEvent{Event::Reset::Manual, Event::Initial::Signalled};
  // Set by SubmitFrame before frameReadyEvent, taken by the writer: tells a
  // handed-over frame from the wake-up of a stop request.
  std::atomic<bool> frameHandedOver{false};
  std::atomic<bool> writerStop{false};
  // Set by the writer as its last act, so that a stop can wait for it with a
  // time limit.
  Event writerDone{Event::Reset::Manual, Event::Initial::Clear};
};

// The RenderEngine's encoder member. Everything empty while idle.
struct EncoderPipe {
  ChildProcess processHandle;  // set while an encoder runs
  std::thread writerThread;
  std::shared_ptr<EncoderHandOver> handOver;
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  // 1 fit height, 2 fit width, anything else stretch.
  int32_t fitMode = 0;
};

}  // namespace ostrel::render
