// Where an export's composed frames go: the media library's export writer
// in this process (the default), or an encoder program behind the render
// library's pipe (--encoder-program). Both take the frames one by one after
// EndFrame, both cut the source's sound from the first frame's time, and
// both say why when the file could not be finished.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <ostrel/media.h>

#include "export/export_plan.h"

namespace ostrel::host {

// The export writer's options for the plan's picture: the size, the rate,
// the container and the video codec and pixel format the scene names (the
// strings stay the plan's). The writer's output adds the rest; the pipe's
// asks the container with these alone.
ExportWriterOptions videoWriterOptions(const ExportPlan& plan);

class ExportOutput {
 public:
  virtual ~ExportOutput() = default;

  // Called once the render engine runs, before the source is opened: an
  // output that needs nothing of the first frame may start here, beside the
  // rest of the set-up. False with a message when it cannot.
  virtual bool prepare(std::string& error) = 0;
  // Called once the first frame's time is known (the sound's cut starts
  // there), before any frame is handed over.
  virtual bool start(double startSeconds, std::string& error) = 0;
  // Frame `index` (from 0) is composed: hand it over. False with a message
  // when the output takes no more.
  virtual bool takeFrame(int64_t index, std::string& error) = 0;
  // The matrix (H.273: 1 BT.709, 6 BT.601) of the 4:2:0 planes of the
  // output's size the output takes from the host (takeYuvFrame), or 0 when
  // it takes only composed canvases.
  virtual int yuvMatrix() const { return 0; }
  // Frame `index` as 4:2:0 planes back to back (the export writer's
  // OSTREL_EXPORT_PIXELS_YUV420P at pitch = width): hand it over. The
  // planes stay untouched until the next takeYuvFrame or finish returns.
  virtual bool takeYuvFrame(int64_t index, const uint8_t* planes, std::string& error) {
    (void)index, (void)planes;
    error = "this output takes only composed canvases";
    return false;
  }
  // Waits until the output has read every frame handed over (the memory of
  // takeYuvFrame may then change); false with a message when it failed.
  virtual bool waitForFrames(std::string& error) {
    (void)error;
    return true;
  }
  // Ends the output after `frames` frames; false with a message when the
  // file is not complete.
  virtual bool finish(int64_t frames, std::string& error) = 0;
  // After a failure: ends the output if it still runs and removes what the
  // export wrote (a regular file this export made or changed), and with
  // Discard::Everything (an interrupted export) the encoder's log too. True
  // when something was removed.
  enum class Discard { KeepReport, Everything };
  virtual bool discard(Discard how = Discard::KeepReport) = 0;
  // What the output itself said, for a failure found after it finished
  // (the encoder program's last lines); may be empty.
  virtual std::string notes() const { return {}; }
};

// The writer of the media library; the source's sound through its audio
// reader.
std::unique_ptr<ExportOutput> makeWriterOutput(const ExportPlan& plan);

// Writes the next `frames` stereo frames of sound (48 kHz, interleaved
// float) into `out`; false with a message when it cannot.
using SoundSource = std::function<bool(float* out, int64_t frames, std::string& error)>;

// The writer of the media library with the sound of `sound` (a timeline's
// mix) from output sample 0 on.
std::unique_ptr<ExportOutput> makeWriterOutput(const ExportPlan& plan, SoundSource sound);

// The encoder program `program` (ffmpeg) fed through the render library's
// pipe; it cuts the source's sound itself.
std::unique_ptr<ExportOutput> makePipeOutput(const ExportPlan& plan, const std::string& program);

}  // namespace ostrel::host
