/*
 * Draws a progress line on stderr, rewritten in place on a terminal and printed as separate lines
 * elsewhere. update and finish both go through draw, which skips calls that come too soon unless
 * forced. The shared lineOpen flag records whether the cursor still stands on a bar, so
 * endProgressLine adds a line break only then.
 */
#include "cli/progress.h"

#include <cstdio>
#include <unistd.h>

namespace ostrel::host {
namespace {

// A bar's line on the terminal is open (drawn with \r, not ended). The
// host draws one bar at a time, on its main thread.
bool lineOpen = false;

}  // namespace

void endProgressLine() {
  if (!lineOpen) return;
  std::fputc('\n', stderr);
  lineOpen = false;
}

ProgressBar::ProgressBar(std::string label, int64_t total, std::string unit)
    : label_(std::move(label)), total_(total), unit_(std::move(unit)),
      start_(std::chrono::steady_clock::now()), interactive_(isatty(STDERR_FILENO)) {}

void ProgressBar::update(int64_t done) {
  // Kept even when draw skips this call, so finish shows the latest count.
  done_ = done;
  draw(done, false);
}

void ProgressBar::finish() {
  draw(done_, true);
  std::fputc('\n', stderr);
  lineOpen = false;
}

void ProgressBar::draw(int64_t done, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDraw_ < std::chrono::milliseconds(interactive_ ? 100 : 2000)) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? done / seconds : 0;
  // Capped so that 12 done of 10 still fills 30 places and the padding count below cannot go
  // negative.
  const double fraction = total_ > 0 ? std::min(1.0, static_cast<double>(done) / total_) : 0;
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(fraction * kWidth);
  std::string bar(filled, '#');
  bar.append(kWidth - filled, '.');
  const double eta = rate > 0 && total_ > done ? (total_ - done) / rate : 0;
  std::fprintf(stderr, "%s%s [%s] %3d%%  %lld/%lld %s  %.1f %s/s  ETA %.0fs%s",
               interactive_ ? "\r" : "", label_.c_str(), bar.c_str(), static_cast<int>(fraction * 100),
               static_cast<long long>(done), static_cast<long long>(total_), unit_.c_str(), rate,
               unit_.c_str(), eta, interactive_ ? "   " : "\n");
  std::fflush(stderr);
  lineOpen = interactive_;
}

}  // namespace ostrel::host
