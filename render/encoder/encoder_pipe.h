// The external encoder: a child process whose standard input is a pipe, the
// frame handed from the rendering thread to a writer thread, and the writer
// that pours each frame into the pipe. One frame is in flight at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "encoder/frame_format.h"
#include "../os/event.h"
#include "../os/page_memory.h"
#include "../os/process.h"

namespace ostrel::render {

// The state that the rendering thread and the writer thread share. Both hold
// a reference: when StopEncoder gives up waiting for a writer that is still
// inside a slow write, the buffer, the pipe and the events live on until that
// writer has finished with them, and the pipe closes when it lets go.
struct EncoderHandOver {
  // Write end of the encoder's standard-input pipe (close-on-exec).
  UniqueFd pipeWrite;
  // frameBytes bytes each; empty when that size could not be allocated.
  // frameBuffer is the writer's: the frame it writes. spareBuffer is where
  // the rendering thread puts the next frame, while the previous one is
  // still being written. The writer takes a handed-over frame by swapping
  // the two as soon as it is done with the previous one, so it goes from one
  // frame to the next without waiting for the rendering thread to wake up.
  PageMemory frameBuffer;
  PageMemory spareBuffer;
  size_t frameBytes = 0;
  // Frames go into the pipe by reference when inPipe is not empty (see
  // prepareSplicing): a written frame's buffer then waits in this ring until
  // as many newer frames as the ring holds have gone in after it, when the
  // pipe cannot hold any of its bytes any more; only then does it come back
  // as the spare buffer. inPipe[oldestInPipe] is the next to come back. The
  // writer's own.
  std::vector<PageMemory> inPipe;
  size_t oldestInPipe = 0;

  // Hand-over: SubmitFrame fills spareBuffer, sets frameHandedOver and
  // frameReadyEvent, and waits for bufferFreeEvent; the writer swaps the
  // buffers, clears frameHandedOver and sets bufferFreeEvent. spareBuffer
  // is touched by the writer only for that swap, between the two events.
  Event frameReadyEvent{Event::Reset::Manual, Event::Initial::Clear};
  Event bufferFreeEvent{Event::Reset::Manual, Event::Initial::Clear};
  // The truth behind frameReadyEvent, which only wakes the writer: also
  // tells a handed-over frame from the wake-up of a stop request.
  std::atomic<bool> frameHandedOver{false};
  std::atomic<bool> writerStop{false};
  // Set by the writer as its last act, so that a stop can wait for it with a
  // time limit.
  Event writerDone{Event::Reset::Manual, Event::Initial::Clear};
};

// The RenderEngine's encoder member. Everything empty while idle.
struct EncoderPipe {
  EncoderPipe() = default;
  EncoderPipe(const EncoderPipe&) = delete;
  EncoderPipe& operator=(const EncoderPipe&) = delete;
  // A host may end its process with an encoder running (a GUI closed by its
  // window manager calls neither StopEncoder nor ReleaseRenderEngine): the
  // engine's static storage then ends the encoder as StopEncoder does, so
  // the frames handed over are written, the encoder sees the end of its
  // input and finishes its file, and no joinable thread is destroyed.
  ~EncoderPipe();

  ChildProcess processHandle;  // set while an encoder runs
  std::thread writerThread;
  std::shared_ptr<EncoderHandOver> handOver;
  int32_t frameWidth = 0;
  int32_t frameHeight = 0;
  // 1 fit height, 2 fit width, anything else stretch.
  int32_t fitMode = 0;
  EncoderPixelFormat pixelFormat = EncoderPixelFormat::Bgra;
  // SetEncoderPipeSplicing: the encoders started from now on take frames by
  // reference where prepareSplicing allows. Kept across encoders.
  bool spliceFrames = false;
};

// The pipe buffer asked for: room for two 1920 x 1080 frames.
inline constexpr long kEncoderPipeBufferBytes = 16L * 1024 * 1024;

// Splits commandLine (program and arguments, quoted by the Windows rules),
// starts the program without a shell with the pipe as its standard input
// and outputFd (-1: /dev/null) as its standard output and error, and starts
// the writer. Returns 0, 1 when an encoder is already running (nothing
// changes), OSTREL_E_INVALIDARG for a pixel format that is none of
// EncoderPixelFormat's (nothing started), or OSTREL_E_FAIL when the pipe or
// the process cannot be made (then nothing is left behind). A frame size
// whose byte count does not fit in int32 leaves the frame buffer null, and
// SubmitFrame refuses.
int32_t startEncoder(EncoderPipe& encoder, const char* commandLine, int32_t frameWidth,
                     int32_t frameHeight, int32_t fitMode, int32_t pixelFormat, int outputFd);

// Ends the writer once the last handed-over frame is written (waiting up to
// 2 s; a writer stuck in a slow write finishes on its own and then lets go
// of the pipe), closes the pipe and waits for the encoder to exit, without a
// time limit. Does nothing on an idle encoder.
// Returns the program's wait status (waitpid), or -1 when none ran.
int stopEncoder(EncoderPipe& encoder);

// True while an encoder runs with its frame buffers and writer in place.
bool canTakeFrames(const EncoderPipe& encoder);
// For SubmitFrame, once canTakeFrames: the buffer to fill with the next frame
// (encoderFrameBytes of the pixel format and size), the rendering thread's
// own until handOverFrame; no wait.
uint8_t* fillBuffer(EncoderPipe& encoder);
// Gives the filled buffer to the writer and waits, without a time limit,
// until the writer has taken it, that is until it has finished writing the
// previous frame.
void handOverFrame(EncoderPipe& encoder);

}  // namespace ostrel::render
