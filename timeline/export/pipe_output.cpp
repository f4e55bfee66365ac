// The encoder program behind the render library's pipe: the canvas goes
// into its standard input (4:2:0 converted on the compositor's band workers,
// or BGRA), and the program takes the source's sound for the same range
// itself. Its messages go to a log beside the output, kept only when the
// export fails; its exit status decides with the rest whether it did.
#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include <ostrel/media.h>
#include <ostrel/render.h>

#include "export/command_line.h"
#include "export/encoder_log.h"
#include "export/export_checks.h"
#include "export/export_output.h"

namespace ostrel::host {
namespace {

// Lines of the encoder's own output shown when an export fails.
constexpr size_t kEncoderLinesShown = 12;

// Whether the file system that holds `path` has no block left for it.
bool fullDisk(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  struct statvfs disk {};
  return statvfs(folder.empty() ? "." : folder.c_str(), &disk) == 0 && disk.f_bavail == 0;
}

class PipeOutput final : public ExportOutput {
 public:
  PipeOutput(const ExportPlan& plan, std::string program)
      : plan_(plan), program_(std::move(program)), check_(program_, plan.scene.videoCodec) {}
  ~PipeOutput() override { stop(); }

  bool prepare(std::string& error) override {
    if (!containerHolds(error)) return false;
    // Without sound the command needs nothing of the first frame, so the
    // program starts now, beside the codec check and the set-up, and its
    // own start (0.1 s of loading its libraries) costs nothing; if the
    // check then fails, it has failed too. Not where it writes over a file
    // that lies at the output: the program may overwrite it as soon as it
    // runs, so it starts only once nothing else can fail. A temporary file
    // beside the output is the export's own.
    std::error_code ec;
    if (plan_.withSound || (plan_.writePath == plan_.outPath && std::filesystem::is_regular_file(plan_.outPath, ec)))
      return true;
    if (launch(0)) return true;
    SetLogPath(nullptr);
    std::filesystem::remove(logPath_, ec);
    error = "cannot start the encoder '" + program_ + "'";
    return false;
  }

  bool start(double startSeconds, std::string& error) override {
    if (!check_.passed(error)) return false;
    if (running_ || launch(startSeconds)) return true;
    error = "cannot start the encoder '" + program_ + "'";
    return false;
  }

  bool takeFrame(int64_t, std::string& error) override {
    if (SubmitFrame() != 0) {
      error = "a frame could not be handed to the encoder";
      return false;
    }
    // An encoder that has exited takes no more frames: stop rendering.
    if (log_ && log_->encoderStopped()) {
      stoppedEarly_ = true;
      error = "the encoder stopped";
      return false;
    }
    return true;
  }

  bool finish(int64_t frames, std::string& error) override {
    const int32_t status = stop();
    std::error_code ec;
    // A null muxer writes nothing; only a real file can be checked for content.
    const bool produced = plan_.writesNoFile() || (std::filesystem::file_size(plan_.writePath, ec) > 0 && !ec);
    if (status == 0 && !log_->encoderStopped() && produced && frames > 0) {
      // Kept for a failure the check of the file finds: the program exits
      // with 0 also when it could not write its trailer.
      lines_ = log_->encoderLines(kEncoderLinesShown);
      std::filesystem::remove(logPath_, ec);
      logRemoved_ = true;
      return true;
    }
    error = std::string("the encoder ") + (stoppedEarly_ ? "stopped" : "failed") + " after " +
            std::to_string(frames) + " of " + std::to_string(plan_.total) + " frames";
    if (status > 0) error += " (exit status " + std::to_string(status) + ")";
    const std::string lines = log_->encoderLines(kEncoderLinesShown);
    if (lines.empty()) {
      // Its log lies beside the output: on a full disk it says nothing.
      error += fullDisk(plan_.outPath) ? ": No space left on device in the folder of " + plan_.outPath
                                        : " without a message";
      std::filesystem::remove(logPath_, ec);
      logRemoved_ = true;
    } else {
      error += ":\n" + lines;
    }
    if (!error.empty() && error.back() == '\n') error.pop_back();
    failed_ = true;
    return false;
  }

  bool discard(Discard how) override {
    // A program that has not started leaves nothing; one that ran leaves
    // its output (removed) and its log (removed before a refusal or after
    // an interruption, kept for a failure it reported).
    const std::optional<std::string> refusedBeforeEnd = (running_ && !failed_ && !stoppedEarly_) ||
                                                                (started_ && how == Discard::Everything)
                                                            ? std::optional<std::string>(logPath_)
                                                            : std::nullopt;
    stop();
    const bool removed = partial_ && partial_->remove();
    std::error_code ec;
    if (refusedBeforeEnd) std::filesystem::remove(*refusedBeforeEnd, ec);
    else if (started_ && !logRemoved_) std::fprintf(stderr, "ostrel export: encoder log kept in %s\n", logPath_.c_str());
    return removed;
  }

  std::string notes() const override {
    if (lines_.empty()) return {};
    std::string said = "the encoder said:\n" + lines_;
    if (said.back() == '\n') said.pop_back();
    return said;
  }

 private:
  // Starts the program, with its log; the sound's cut begins at
  // `startSeconds`.
  bool launch(double startSeconds) {
    const Scene& scene = plan_.scene;
    char rate[32], start[32], length[32], size[32];
    std::snprintf(rate, sizeof rate, "%d/%d", plan_.rateNum, plan_.rateDen);
    std::snprintf(start, sizeof start, "%.6f", startSeconds);
    std::snprintf(length, sizeof length, "%.6f", plan_.total / plan_.fps);
    std::snprintf(size, sizeof size, "%dx%d", scene.outputWidth, scene.outputHeight);
    // 4:2:0 frames are converted in this process, on the compositor's band
    // workers, with the matrix the stream's tags name: 2.7 times fewer bytes
    // through the pipe than BGRA, and the program's one main thread, which
    // reads the pipe and feeds the encoder, converts nothing.
    std::vector<std::string> command = {program_, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                        "-f", "rawvideo", "-pix_fmt", plan_.yuv ? "yuv420p" : "bgra",
                                        "-s", size, "-r", rate, "-i", "-"};
    // A source without sound gives an export without an audio track.
    if (plan_.withSound) {
      // -seek_timestamp: -ss is a time on the file's own time line (the
      // frame readers' seconds), not an offset from the file's start.
      command.insert(command.end(), {"-seek_timestamp", "1", "-ss", start, "-t", length, "-i", scene.source,
                                     "-map", "0:v", "-map", "1:a?", "-c:a", scene.audioCodec, "-ar",
                                     std::to_string(scene.sampleRate)});
      if (scene.audioBitrateKbps) command.insert(command.end(), {"-b:a", std::to_string(scene.audioBitrateKbps) + "k"});
      if (scene.channels) command.insert(command.end(), {"-ac", std::to_string(scene.channels)});
    }
    command.insert(command.end(), {"-c:v", scene.videoCodec});
    if (plan_.yuv) {
      command.insert(command.end(), {"-pix_fmt", "yuv420p"});
      command.insert(command.end(), plan_.colour.tags.begin(), plan_.colour.tags.end());
    } else if (!scene.pixelFormat.empty() && scene.pixelFormat != "bgra") {
      command.insert(command.end(), {"-pix_fmt", scene.pixelFormat});
    }
    // The writer's encoder options, each as the program's option of the
    // video stream.
    const std::string options = encoderOptions(scene);
    for (size_t at = 0; at < options.size();) {
      const size_t end = std::min(options.find(':', at), options.size()), equals = options.find('=', at);
      command.insert(command.end(), {"-" + options.substr(at, equals - at) + ":v", options.substr(equals + 1, end - equals - 1)});
      at = end + 1;
    }
    if (!scene.preset.empty()) command.insert(command.end(), {"-preset:v", scene.preset});
    if (scene.bitrateKbps) command.insert(command.end(), {"-b:v", std::to_string(scene.bitrateKbps) + "k"});
    if (!scene.format.empty()) command.insert(command.end(), {"-f", scene.format});
    command.insert(command.end(), {"-t", length, plan_.writePath});
    logPath_ = encoderLogPath(plan_.outPath);
    std::error_code ec;  // an old log that cannot go is truncated instead
    std::filesystem::remove(logPath_, ec);
    SetLogPath(logPath_.c_str());
    partial_.emplace(plan_.writePath);
    started_ = true;
    // The ffmpeg program reads its input with read(), so the frames can go
    // into the pipe by reference: it then reads them about twice as fast.
    // Another program (a wrapper, say) might pass its input on by splice
    // and see later frames: it gets copies.
    SetEncoderPipeSplicing(std::filesystem::path(program_).filename() == "ffmpeg" ? 1 : 0);
    running_ = StartEncoderWithFormat(joinCommandLine(command).c_str(), scene.outputWidth, scene.outputHeight,
                                      scene.fitMode, plan_.yuv ? plan_.colour.pipeFormat : OSTREL_ENCODER_BGRA) == 0;
    if (running_) log_.emplace(logPath_);
    return running_;
  }

  // Whether the container takes the video as the program will write it,
  // asked of the muxer through the media library's writer (the program is
  // built on the same FFmpeg): a muxer may accept a stream and write a file
  // that does not read back, saying so only in its log (MOV with raw 4:2:0).
  // Opened on the export's own temporary file, which the program then
  // overwrites; not where the program writes a device or a pipe. Only the
  // container's refusal counts: an encoder the library lacks may still be
  // the program's.
  bool containerHolds(std::string& error) const {
    if (plan_.writePath == plan_.outPath) return true;
    ExportWriterOptions options = videoWriterOptions(plan_);
    ExportWriter* writer = nullptr;
    char message[512] = "";
    const int32_t rc = OpenExportWriter(plan_.writePath.c_str(), &options, &writer, message, sizeof message);
    if (writer) CloseExportWriter(writer, nullptr);
    if (rc == -3 && std::string(message).find(" container cannot hold ") != std::string::npos) {
      error = settingsNamed(plan_) + " cannot be written: " + message;
      return false;
    }
    return true;
  }

  // Ends the program; its exit status (-1 when none ran, 128 + n for a
  // signal). Once.
  int32_t stop() {
    if (!running_) return exitStatus_;
    running_ = false;
    StopEncoderWithStatus(&exitStatus_);
    return exitStatus_;
  }

  const ExportPlan& plan_;
  std::string program_;
  EncoderCheck check_;
  std::string logPath_;
  std::optional<PartialOutput> partial_;
  std::optional<EncoderLog> log_;
  bool started_ = false, running_ = false, failed_ = false, stoppedEarly_ = false, logRemoved_ = false;
  std::string lines_;  // the program's last lines of a run that exited with 0
  int32_t exitStatus_ = -1;
};

}  // namespace

std::unique_ptr<ExportOutput> makePipeOutput(const ExportPlan& plan, const std::string& program) {
  return std::make_unique<PipeOutput>(plan, program);
}

}  // namespace ostrel::host
