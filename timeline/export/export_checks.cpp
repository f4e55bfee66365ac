/*
 * Tests whether an export can succeed before rendering starts, picks the place for its log, and
 * removes a failed export's output. The checks write to error only when they fail, so a caller may
 * pass the same string through several of them. Filesystem queries use the error_code overloads,
 * so a failed query gives a plain result instead of an exception. PartialOutput must be
 * constructed before the encoder opens the output, because remove() compares the file with the
 * state recorded then.
 */
#include "export/export_checks.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "export/run_program.h"

namespace ostrel::host {

bool checkOutputPath(const std::string& outPath, std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::is_directory(outPath, ec)) {
    error = outPath + ": is a folder, not a file name";
    return false;
  }
  const fs::path parent = fs::path(outPath).parent_path();
  // A bare name such as "out.mp4" has no parent path and goes to the current folder.
  const std::string folder = parent.empty() ? "." : parent.string();
  if (!fs::exists(folder, ec)) {
    error = "the output folder " + folder + " does not exist";
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    error = "the output folder " + folder + " is not a folder";
    return false;
  }
  // Creating a file in a folder takes search permission as well as write permission.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    error = "the output folder " + folder + " cannot be written to";
    return false;
  }
  if (fs::exists(outPath, ec) && access(outPath.c_str(), W_OK) != 0) {
    error = outPath + ": cannot be overwritten";
    return false;
  }
  return true;
}

bool checkEncoderKnows(const std::string& program, const std::string& codec, std::string& error) {
  // The test below looks only at the very start of the output, so a banner printed first would
  // make a known encoder fail.
  const ProgramRun run = runProgram({program, "-hide_banner", "-h", "encoder=" + codec});
  if (!run.started) {
    error = "cannot run the encoder program '" + program + "'";
    return false;
  }
  // ffmpeg describes a known encoder ("Encoder libx264 [...]:") and answers
  // anything else with "Codec '...' is not recognized by FFmpeg."
  if (run.output.rfind("Encoder ", 0) != 0) {
    error = "the encoder program '" + program + "' knows no video encoder '" + codec + "'";
    return false;
  }
  return true;
}

// The async policy forces a thread at once; the default one could put the work off until get().
// The lambda owns its strings and uses nothing of this object. Destroying the check unasked still
// waits for the program to finish.
EncoderCheck::EncoderCheck(std::string program, std::string codec)
    : answer_(std::async(std::launch::async, [program = std::move(program), codec = std::move(codec)] {
        std::string error;
        const bool known = checkEncoderKnows(program, codec, error);
        return std::make_pair(known, error);
      })) {}

bool EncoderCheck::passed(std::string& error) {
  // A future gives up its value only once, so the answer is kept for later calls.
  if (!result_) result_ = answer_.get();
  if (!result_->first) error = result_->second;
  return result_->first;
}

bool checkSceneRange(const Scene& scene, int64_t frameCount, std::string& error) {
  if (frameCount < 1) return true;
  // Frames count from 0 and the out point is exclusive: with 100 frames, in 99 and out 100 pass,
  // while in 100 or out 101 fails. If both are past the end, the in point is reported.
  const bool inPast = scene.inFrame >= frameCount;
  if (!inPast && scene.outFrame <= frameCount) return true;
  error = std::string("the scene's ") + (inPast ? "in point (frame " : "out point (frame ") +
          std::to_string(inPast ? scene.inFrame : scene.outFrame) + ") lies past the end: the clip has only " +
          std::to_string(frameCount) + " frames";
  return false;
}

std::string encoderLogPath(const std::string& outPath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::exists(outPath, ec) || fs::is_regular_file(outPath, ec)) return outPath + ".encoder.log";
  const fs::path temp = fs::temp_directory_path(ec);
  // The process id keeps exports running at the same time from sharing a log.
  return ((ec ? fs::path("/tmp") : temp) / ("ostrel-export-" + std::to_string(getpid()) + ".encoder.log")).string();
}

PartialOutput::PartialOutput(std::string path) : path_(std::move(path)) {
  std::error_code ec;
  existed_ = std::filesystem::exists(path_, ec);
  if (existed_) {
    modified_ = std::filesystem::last_write_time(path_, ec);
    size_ = std::filesystem::file_size(path_, ec);
  }
}

bool PartialOutput::remove() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Never a device or a pipe (a null muxer writing to /dev/null).
  if (!fs::is_regular_file(path_, ec)) return false;
  // Same time and size mean the encoder never touched the earlier file, for example because it
  // failed before opening it, so the user's file stays.
  if (existed_ && fs::last_write_time(path_, ec) == modified_ && fs::file_size(path_, ec) == size_) return false;
  return fs::remove(path_, ec);
}

std::string stretchWarning(const Scene& scene) {
  if (scene.fitMode != 0) return "";
  const double canvasAspect = double(scene.canvasWidth) / scene.canvasHeight;
  const double outputAspect = double(scene.outputWidth) / scene.outputHeight;
  // The ratio of the aspects gives the distortion: a 1920 x 1080 canvas in a 1440 x 1080 output
  // gives 0.75, reported as narrowed by 25 %. A 1920 x 1088 output is off by about 0.7 % and
  // passes silently.
  if (std::fabs(outputAspect / canvasAspect - 1) <= 0.01) return "";
  auto size = [](int w, int h) { return std::to_string(w) + " x " + std::to_string(h); };
  const bool wider = outputAspect > canvasAspect;
  return "the " + size(scene.canvasWidth, scene.canvasHeight) + " canvas is stretched into the " +
         size(scene.outputWidth, scene.outputHeight) + " output, so every picture and title comes out " +
         (wider ? "widened" : "narrowed") + " by " + std::to_string(int(std::lround(std::fabs(outputAspect / canvasAspect - 1) * 100))) +
         " %; set \"canvas\" to the output's size, or \"output.fit\" to \"height\" or \"width\"";
}

}  // namespace ostrel::host
