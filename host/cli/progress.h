// A one-line progress bar on stderr with rate and time left, redrawn at most
// ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ostrel::host {

// Ends the line of a bar drawn on a terminal and not finished, so that a
// message after an export that stopped starts on a line of its own.
void endProgressLine();

class ProgressBar {
 public:
  ProgressBar(std::string label, int64_t total, std::string unit);
  void update(int64_t done);
  void finish();

 private:
  void draw(int64_t done, bool force);
  std::string label_;
  int64_t total_;
  std::string unit_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_{};
  bool interactive_;
  int64_t done_ = 0;
};

}  // namespace ostrel::host
