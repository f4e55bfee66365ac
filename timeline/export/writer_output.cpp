// The export written in this process by the media library's export writer:
// each composed frame goes from the canvas (or, for another output size,
// the canvas fitted into the export texture) straight into the encoder's
// frame, on the writer's thread while the next frame is composed, and the
// source's sound, decoded by the media library's audio
// reader from the first frame's time, goes beside it, one frame's worth at
// a time. No program is started.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include <ostrel/media.h>
#include <ostrel/render.h>

#include "export/export_checks.h"
#include "export/export_output.h"

namespace ostrel::host {

ExportWriterOptions videoWriterOptions(const ExportPlan& plan) {
  const Scene& scene = plan.scene;
  ExportWriterOptions options{};
  options.size = sizeof options;
  options.width = scene.outputWidth;
  options.height = scene.outputHeight;
  options.frameRateNum = plan.rateNum;
  options.frameRateDen = plan.rateDen;
  options.container = scene.format.empty() ? nullptr : scene.format.c_str();
  options.videoCodec = scene.videoCodec.c_str();
  options.pixelFormat = scene.pixelFormat.empty() ? nullptr : scene.pixelFormat.c_str();
  return options;
}
namespace {

class WriterOutput final : public ExportOutput {
 public:
  WriterOutput(const ExportPlan& plan, SoundSource mix) : plan_(plan), mix_(std::move(mix)) {}
  ~WriterOutput() override {
    if (writer_) CloseExportWriter(writer_, nullptr);
    if (sound_) CloseAudioReader(sound_);
  }

  bool prepare(std::string& error) override {
    // The encoders are opened now, beside the rest of the set-up, unless
    // the writer writes over a file that lies at the output (a device): it
    // is overwritten only once nothing else can fail. A temporary file
    // beside the output is the export's own.
    std::error_code ec;
    if (plan_.writePath == plan_.outPath && std::filesystem::exists(plan_.outPath, ec)) return true;
    return open(error);
  }

  bool start(double startSeconds, std::string& error) override {
    if (!writer_ && !open(error)) return false;
    if (!plan_.withSound || mix_) return true;
    if (const int32_t rc = OpenAudioReader(plan_.scene.source.c_str(), &sound_); rc != 0) {
      error = plan_.scene.source + ": its sound cannot be read (" + std::to_string(rc) + ")";
      return false;
    }
    // Output sample 0 is the first frame's time on the file's time line.
    firstSample_ = std::llround(startSeconds * OSTREL_AUDIO_READER_RATE);
    if (SeekAudioReader(sound_, firstSample_, 1, OSTREL_AUDIO_READER_RATE) != 0) {
      error = plan_.scene.source + ": its sound cannot be positioned";
      return false;
    }
    return true;
  }

  // The frame is lent to the writer, which converts it while the next one
  // is composed on the render library's other canvas; lending the next
  // frame waits for this one to be read, before that canvas is drawn on
  // again. Without a second canvas the writer reads the frame before this
  // returns.
  bool takeFrame(int64_t index, std::string& error) override {
    const uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    if (GetExportFrame(plan_.scene.fitMode, &pixels, &pitch) != 0) {
      error = "the composed frame cannot be read";
      return false;
    }
    int32_t taken = LendExportVideoFrame(writer_, pixels, OSTREL_EXPORT_PIXELS_BGRA, pitch, index);
    if (taken == 0 && SwapExportCanvas() != 0) taken = WaitForLentExportFrame(writer_);
    return handedOver(taken, index, error);
  }

  int yuvMatrix() const override {
    const Scene& scene = plan_.scene;
    const bool oneToOne = scene.canvasWidth == scene.outputWidth && scene.canvasHeight == scene.outputHeight;
    return plan_.yuv && oneToOne ? colourMatrix() : 0;
  }

  // Lent: handing over the next frame waits for the writer to have read
  // this one, and waitForFrames for every one.
  bool takeYuvFrame(int64_t index, const uint8_t* planes, std::string& error) override {
    return handedOver(LendExportVideoFrame(writer_, planes, OSTREL_EXPORT_PIXELS_YUV420P, plan_.scene.outputWidth,
                                           index),
                      index, error);
  }

  bool waitForFrames(std::string& error) override {
    if (WaitForLentExportFrame(writer_) == 0) return true;
    error = writerError();
    return false;
  }

  bool finish(int64_t, std::string& error) override {
    ExportResult result{};
    const int32_t closed = CloseExportWriter(writer_, &result);
    writer_ = nullptr;
    if (closed != 0) {
      error = result.message;
      return false;
    }
    return true;
  }

  bool discard(Discard) override {
    if (writer_) CloseExportWriter(writer_, nullptr);
    writer_ = nullptr;
    return partial_ && partial_->remove();
  }

 private:
  bool open(std::string& error) {
    const Scene& scene = plan_.scene;
    ExportWriterOptions options = videoWriterOptions(plan_);
    options.preset = scene.preset.empty() ? nullptr : scene.preset.c_str();
    const std::string videoOptions = encoderOptions(scene, plan_.pass, plan_.passLog);
    options.videoOptions = videoOptions.empty() ? nullptr : videoOptions.c_str();
    options.videoBitrate = scene.bitrateKbps * 1000;
    options.colorMatrix = colourMatrix();
    if (plan_.withSound) {
      options.audioCodec = scene.audioCodec.c_str();
      options.audioBitrate = scene.audioBitrateKbps * 1000;
      options.audioSampleRate = OSTREL_AUDIO_READER_RATE;
      options.audioFileRate = scene.sampleRate;
      options.audioChannels = channels();
    }
    partial_.emplace(plan_.writePath);
    char message[512] = "";
    if (OpenExportWriter(plan_.writePath.c_str(), &options, &writer_, message, sizeof message) != 0) {
      error = settingsNamed(plan_) + " cannot be written: " + message;
      partial_->remove();
      return false;
    }
    return true;
  }

  int colourMatrix() const { return plan_.colour.pipeFormat == OSTREL_ENCODER_YUV420P_BT709 ? 1 : 6; }

  // After frame `index` went to the writer with result `taken`: the sound
  // up to the next frame goes beside it.
  bool handedOver(int32_t taken, int64_t index, std::string& error) {
    if (taken != 0 || ((sound_ || mix_) && !writeSound(index + 1, error))) {
      if (error.empty()) error = writerError();
      return false;
    }
    return true;
  }

  // The sound up to the start of output frame `end`: the samples from the
  // frame's time on the output's own clock, placed to the sample.
  bool writeSound(int64_t end, std::string& error) {
    const int64_t until = end * OSTREL_AUDIO_READER_RATE * plan_.rateDen / plan_.rateNum;
    const int32_t frames = int32_t(until - written_);
    if (frames <= 0) return true;
    samples_.resize(size_t(frames) * OSTREL_AUDIO_READER_CHANNELS);
    if (mix_) {
      if (!mix_(samples_.data(), frames, error)) return false;
    } else if (ReadAudioReader(sound_, samples_.data(), frames, nullptr) < 0) {
      error = plan_.scene.source + ": its sound cannot be decoded";
      return false;
    }
    written_ = until;
    if (channels() == 1) foldToMono(frames);
    return WriteExportAudio(writer_, samples_.data(), frames) == 0;
  }

  // As the scene says; else a source's mono sound stays mono and the mix
  // is stereo.
  int32_t channels() const { return plan_.scene.channels ? plan_.scene.channels : mix_ ? 2 : plan_.soundChannels; }

  // The reader spreads mono to both sides at -3 dB: their sum at -3 dB
  // gives the source's own samples back, packed at the front.
  void foldToMono(int32_t frames) {
    for (int32_t i = 0; i < frames; ++i)
      samples_[size_t(i)] = (samples_[2 * size_t(i)] + samples_[2 * size_t(i) + 1]) * float(M_SQRT1_2);
  }

  std::string writerError() const {
    char message[512] = "";
    GetExportWriterError(writer_, message, sizeof message);
    return message[0] ? message : "the writer refused a frame";
  }

  const ExportPlan& plan_;
  ExportWriter* writer_ = nullptr;
  AudioReader* sound_ = nullptr;
  SoundSource mix_;  // instead of the source's sound
  std::optional<PartialOutput> partial_;
  int64_t firstSample_ = 0;
  int64_t written_ = 0;  // output samples of sound handed over
  std::vector<float> samples_;
};

}  // namespace

std::unique_ptr<ExportOutput> makeWriterOutput(const ExportPlan& plan) {
  return std::make_unique<WriterOutput>(plan, nullptr);
}

std::unique_ptr<ExportOutput> makeWriterOutput(const ExportPlan& plan, SoundSource sound) {
  return std::make_unique<WriterOutput>(plan, std::move(sound));
}

}  // namespace ostrel::host
