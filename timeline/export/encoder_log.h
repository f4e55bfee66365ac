// The render log of an export, followed while it is written: the render
// library's own lines ("[SubmitFrame] ...", "[WorkerThread] ...") and,
// between them, whatever the encoder program prints.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace ostrel::host {

class EncoderLog {
 public:
  explicit EncoderLog(std::string path) : path_(std::move(path)) {}

  // Reads what was added since the last call. True once a frame could not be
  // written to the encoder: it has stopped reading, which it does only when
  // it has exited (or closed its input) before the end of the export.
  bool encoderStopped();

  // The encoder's own last lines (at most `count`), each indented by two
  // blanks and ended by a newline, after reading what is left of the log.
  std::string encoderLines(size_t count);

 private:
  void readNew();

  std::string path_;
  size_t offset_ = 0;       // bytes of the log read so far
  std::string partial_;     // a line not yet ended
  std::deque<std::string> lines_;  // the encoder's lines, the last few
  bool stopped_ = false;
};

}  // namespace ostrel::host
