// A one-line progress bar on stderr with rate and time left, redrawn at most
// ten times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace ostrel::host {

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
