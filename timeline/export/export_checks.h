// What `ostrel export` (and `ostrel proxy`, for its output) checks before
// any work, so that a job that cannot succeed says why at once instead of
// after rendering. Each check returns false with a message for the user in
// `error`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "scene/scene.h"

namespace ostrel::host {

// The output's folder exists and can be written to (the encoder log goes
// there too), and the output itself is not a folder.
bool checkOutputPath(const std::string& outPath, std::string& error);

// The encoder program can be run and knows an encoder called `codec`
// (asked with "-h encoder=NAME"; the name is one argument, never seen by a
// shell).
bool checkEncoderKnows(const std::string& program, const std::string& codec, std::string& error);

// checkEncoderKnows on a thread of its own, started at construction, so the
// encoder program answers while the export goes on setting up.
class EncoderCheck {
 public:
  EncoderCheck(std::string program, std::string codec);
  // Waits for the answer (once; later calls repeat it): checkEncoderKnows's.
  bool passed(std::string& error);

 private:
  std::future<std::pair<bool, std::string>> answer_;
  std::optional<std::pair<bool, std::string>> result_;
};

// The scene's in and out points lie inside a clip of `frameCount` frames
// (not checked when the count is unknown, below 1).
bool checkSceneRange(const Scene& scene, int64_t frameCount, std::string& error);

// What the console should say before rendering when the scene's canvas is
// stretched into an output of another aspect (more than 1 % apart), which
// distorts every picture and title: the two shapes and the keys that avoid
// it. Empty when nothing is distorted.
std::string stretchWarning(const Scene& scene);

// The output file as it was before the encoder started, so that a failed
// export removes what the encoder wrote and nothing else.
// Where the encoder's log goes: OUT.encoder.log beside the output, or, for
// an output that exists and is not a regular file (/dev/null under a null
// muxer, a pipe), a file of this process in the temporary folder, so that no
// log is ever made beside a device.
std::string encoderLogPath(const std::string& outPath);

class PartialOutput {
 public:
  explicit PartialOutput(std::string path);
  // Removes the output when it is a regular file that the encoder made or
  // changed; true when something was removed.
  bool remove() const;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool existed_ = false;
  std::filesystem::file_time_type modified_{};
  uintmax_t size_ = 0;
};

}  // namespace ostrel::host
