// Where the export loop's time goes, stage by stage, for `ostrel export
// --stages`: wall time the render thread spends waiting for the decoded
// frame, uploading it, composing the canvas and handing it to the encoder.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace ostrel::host {

class ExportStages {
 public:
  enum Stage { Decode, Upload, Compose, Submit, kStageCount };

  // Starts timing the stage that follows; the time since the last mark goes
  // to `finished`.
  void mark(Stage finished) {
    const auto now = std::chrono::steady_clock::now();
    seconds_[finished] += std::chrono::duration<double>(now - last_).count();
    last_ = now;
  }
  // Restarts the clock without charging any stage (the start of a frame).
  void restart() { last_ = std::chrono::steady_clock::now(); }

  // One line per stage, milliseconds per frame and share of the loop, to `out`.
  void print(std::FILE* out, int64_t frames) const;

 private:
  std::array<double, kStageCount> seconds_{};
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace ostrel::host
