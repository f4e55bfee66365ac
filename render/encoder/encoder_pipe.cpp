#include "encoder/encoder_pipe.h"

#include <ostrel/render.h>

#include <chrono>
#include <string>
#include <vector>

#include "encoder/encoder_writer.h"
#include "os/command_line.h"

namespace ostrel::render {
namespace {

// How long a stop waits for the writer before going on without it.
constexpr std::chrono::milliseconds kWriterStopWait{2000};

}  // namespace

int32_t startEncoder(EncoderPipe& encoder, const char* commandLine, int32_t frameWidth,
                     int32_t frameHeight, int32_t fitMode, int32_t pixelFormat, int outputFd) {
  if (encoder.processHandle) return 1;  // whatever the command line
  if (!commandLine) return OSTREL_E_FAIL;
  if (!isEncoderPixelFormat(pixelFormat)) return OSTREL_E_INVALIDARG;
  const auto format = static_cast<EncoderPixelFormat>(pixelFormat);

  // Everything that can throw comes before the child exists: a child left
  // behind by an exception would be waited for with its input still open.
  auto handOver = std::make_shared<EncoderHandOver>();
  handOver->frameBytes = encoderFrameBytes(format, frameWidth, frameHeight);
  if (handOver->frameBytes > 0) {
    handOver->frameBuffer = PageMemory(handOver->frameBytes);
    handOver->spareBuffer = PageMemory(handOver->frameBytes);
    if (!handOver->spareBuffer) handOver->frameBuffer = PageMemory();
  }
  const std::vector<std::string> argv = splitCommandLine(commandLine);

  Pipe pipe = createPipe();
  if (!pipe.writeEnd) return OSTREL_E_FAIL;
  const long pipeBytes = setPipeBufferSize(pipe.writeEnd.get(), kEncoderPipeBufferBytes);
  if (handOver->frameBuffer && encoder.spliceFrames) prepareSplicing(*handOver, pipeBytes);
  ChildProcess child = spawnProcess(argv, pipe.readEnd.get(), outputFd, nullptr);
  pipe.readEnd.reset();
  if (!child) return OSTREL_E_FAIL;

  handOver->pipeWrite = std::move(pipe.writeEnd);
  encoder.processHandle = std::move(child);
  encoder.frameWidth = frameWidth;
  encoder.frameHeight = frameHeight;
  encoder.fitMode = fitMode;
  encoder.pixelFormat = format;
  encoder.handOver = handOver;
  try {
    encoder.writerThread = std::thread(EncoderWriterThread, handOver);
  } catch (...) {
    // No writer: SubmitFrame refuses, StopEncoder still ends the encoder.
  }
  return 0;
}

int stopEncoder(EncoderPipe& encoder) {
  std::shared_ptr<EncoderHandOver> handOver = std::move(encoder.handOver);
  if (handOver) {
    handOver->writerStop.store(true);
    handOver->frameReadyEvent.set();
  }
  if (encoder.writerThread.joinable()) {
    if (handOver && handOver->writerDone.waitFor(kWriterStopWait))
      encoder.writerThread.join();
    else
      encoder.writerThread.detach();  // it holds its own reference
  }
  // The buffer, the events and the pipe go with the last reference; the
  // encoder sees the end of its input once the writer has let go too.
  handOver.reset();
  return encoder.processHandle.wait();
}

EncoderPipe::~EncoderPipe() { stopEncoder(*this); }

bool canTakeFrames(const EncoderPipe& encoder) {
  return encoder.handOver && encoder.handOver->frameBuffer && encoder.writerThread.joinable();
}

uint8_t* fillBuffer(EncoderPipe& encoder) { return encoder.handOver->spareBuffer.get(); }

void handOverFrame(EncoderPipe& encoder) {
  EncoderHandOver& h = *encoder.handOver;
  h.frameHandedOver.store(true);
  h.frameReadyEvent.set();
  h.bufferFreeEvent.wait();
  h.bufferFreeEvent.reset();
}

}  // namespace ostrel::render
