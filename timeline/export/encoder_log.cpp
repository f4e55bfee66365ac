#include "export/encoder_log.h"

#include <fcntl.h>
#include <unistd.h>

namespace ostrel::host {
namespace {

// Lines kept of the encoder's output; the error that ends an export is among
// the last few.
constexpr size_t kKeptLines = 50;

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A line the render library wrote, not the encoder.
bool isEngineLine(const std::string& line) {
  return startsWith(line, "[SubmitFrame]") || startsWith(line, "[WorkerThread]") || startsWith(line, "--- LOG START ---");
}

}  // namespace

void EncoderLog::readNew() {
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buffer[8192];
  for (;;) {
    const ssize_t n = pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset_));
    if (n <= 0) break;
    offset_ += static_cast<size_t>(n);
    partial_.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  size_t start = 0;
  for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = partial_.substr(start, end - start);
    if (startsWith(line, "[WorkerThread] FATAL: WriteFile Failed")) stopped_ = true;
    if (line.empty() || isEngineLine(line)) continue;
    lines_.push_back(line);
    if (lines_.size() > kKeptLines) lines_.pop_front();
  }
  partial_.erase(0, start);
}

bool EncoderLog::encoderStopped() {
  readNew();
  return stopped_;
}

std::string EncoderLog::encoderLines(size_t count) {
  readNew();
  std::deque<std::string> lines = lines_;
  // An unfinished last line is the encoder's too once it has exited.
  if (!partial_.empty() && !isEngineLine(partial_)) lines.push_back(partial_);
  std::string text;
  for (size_t i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
    text += "  " + lines[i] + "\n";
  return text;
}

}  // namespace ostrel::host
