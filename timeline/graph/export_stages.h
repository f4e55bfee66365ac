// Where the export loop's time goes, stage by stage, for `ostrel export
// --stages`: wall time the render thread spends waiting for the decoded
// frame, uploading it, composing the canvas and handing it to the encoder.
// On a timeline the wait for each clip's first frame at its cut is counted
// apart, one wait per cut, so that a reader opened too late shows as the
// cut it stalled rather than as a few hundredths of a millisecond per frame.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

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
  // The time since the last mark was the wait for a clip's first frame at
  // its cut: kept as one cut's wait, charged to no stage.
  void markCut() {
    const auto now = std::chrono::steady_clock::now();
    cutWaits_.push_back(std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }
  // Makes print report the waits at cuts, even when there were none.
  void reportCuts() { reportCuts_ = true; }

  // One line per stage, milliseconds per frame and share of the loop, to
  // `out`; then, when asked for, the line of the waits at cuts:
  //   "  reader wait at cuts: N cuts, max X ms, mean Y ms"
  void print(std::FILE* out, int64_t frames) const;

 private:
  std::array<double, kStageCount> seconds_{};
  std::vector<double> cutWaits_;
  bool reportCuts_ = false;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace ostrel::host
