// The export's pipeline (export_run.h). A scene of one source: its frames
// read in order straight into an upload slot, each output frame composed
// on the scene's canvas over the source picture the frame-number rule
// chooses for its instant (export_timing.h), so that a source of variable
// frame rate keeps its pace and its sound, and handed to the output: the
// media library's export writer in this process, with the source's sound
// decoded by the media library, or an encoder program behind the render
// library's pipe. A scene of tracks: each frame drawn by the timeline
// renderer, its layers over it, with the timeline's mix beside it (writer
// only). Success means a file that plays: it is opened again and checked
// before it takes the output's name.
#include "export/export_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <ostrel/media.h>
#include <ostrel/render.h>

#include "export/export_output.h"
#include "export/export_timing.h"
#include "export/export_verify.h"
#include "export/frame_reader.h"
#include "export/overlay_export.h"
#include "export/staged_output.h"
#include "graph/compose.h"
#include "graph/timeline_renderer.h"
#include "mix/audio_reader_feed.h"
#include "mix/loudness.h"
#include "mix/mix_ahead.h"
#include "mix/mixer.h"
#include "model/sound_plan.h"
#include "model/timeline.h"
#include "model/timeline_layout.h"

namespace ostrel::host {
namespace {

// The render engine for one export; released on every path out.
struct RenderSession {
  ~RenderSession() { ReleaseRenderEngine(); }
};

// The caller's report, each part safe to call when left empty.
struct Reporter {
  const ExportReport& report;
  bool cancelled() const { return report.cancelled && report.cancelled(); }
  void progress(int64_t done, int64_t total) const {
    if (report.progress) report.progress(done, total);
  }
  void progressDone() const {
    if (report.progressDone) report.progressDone();
  }
  void warning(const std::string& text) const {
    if (report.warning) report.warning(text);
  }
};

// How an export that does not succeed ends: the output is ended and what
// it wrote removed (a file at the output's name is never touched, the
// export writes beside it: staged_output.h), and the result says why. A
// failure once the export is cancelled is the cancel (an encoder program
// that got the terminal's Ctrl-C too stops by itself).
class ExportEnding {
 public:
  ExportEnding(const StagedOutput& staged, const Reporter& reporter, ExportRunResult& result)
      : staged_(staged), reporter_(reporter), result_(result) {}

  void refuse(ExportOutput& output, const std::string& message) const {
    if (reporter_.cancelled()) return cancelled(output);
    result_.status = ExportRunResult::Status::Failed;
    result_.removed = output.discard();
    result_.message = staged_.named(message);
    result_.outputKept = kept();
  }

  void cancelled(ExportOutput& output) const {
    output.discard(ExportOutput::Discard::Everything);
    result_.status = ExportRunResult::Status::Cancelled;
    result_.removed = true;
    result_.outputKept = kept();
  }

 private:
  bool kept() const { return staged_.outputExisted() && staged_.staged(); }

  const StagedOutput& staged_;
  const Reporter& reporter_;
  ExportRunResult& result_;
};

// The source opened into an upload slot, its reader and the scene's layers,
// on the export canvas. With `overlay` the reader writes the decoded
// picture into the overlay's buffers instead and the layers over the video
// are laid over it.
struct Composition {
  MediaFile media;
  std::optional<OverlayFrames> overlay;
  std::vector<SceneComposer::StillInk> inks;  // of the frame being composed
  std::optional<FrameReader> reader;
  SceneComposer composer;
};

// Takes the source's pictures as decoded (in the output's matrix) when its
// video fills the canvas one to one and the output takes 4:2:0.
void takePicturesAsDecoded(const ExportPlan& plan, const ExportOutput& output, Composition& c) {
  const Scene& scene = plan.scene;
  int32_t matrix = output.yuvMatrix();
  if (matrix == 0 || !videoFillsCanvas(scene, plan.picture, plan.total) || scene.canvasWidth % 2 ||
      scene.canvasHeight % 2 || SetVideoTargetFormat(c.media.get(), OSTREL_TARGET_YUV420P, &matrix) != 0)
    return;
  c.overlay.emplace(scene.canvasWidth, scene.canvasHeight, matrix);
  SetVideoTargetPointer(c.media.get(), c.overlay->firstTarget());
}

// Gives the video its own upload slot of the source's size, opens the file
// again bound to the slot's memory (or, taking the pictures as decoded, to
// the overlay's first buffer) and starts reading at the in point (the
// first frame is decoded on the reader's thread while the layers are
// prepared and the still ones flattened: the reader writes only that
// memory, which nothing else touches before the first hand-over).
bool openComposition(const ExportPlan& plan, bool flatten, bool throughCanvas, const ExportOutput& output,
                     Composition& c, std::string& error) {
  if (InitBuf(plan.source.width, plan.source.height, 1) != 1) {
    error = "cannot make the upload slot";
    return false;
  }
  void* slotPixels = GetVramPtr(kVideoSlot);
  SetGlobalVideoTargetPointer(kVideoSlot, slotPixels, plan.source.width, plan.source.height);
  // On the library's decoder threads (half the cores, also for pictures
  // above 1080p: read ahead, not paced for playback): with the frames
  // handed on without copies the decoder is what the composition waits for.
  if (!c.media.open(plan.scene.source, 1, kVideoSlot, error, 0, true)) return false;
  if (!throughCanvas) takePicturesAsDecoded(plan, output, c);
  c.reader.emplace(c.media.get(), plan.scene.inFrame);
  if (!c.composer.prepare(plan.scene, plan.picture, plan.fps, error) ||
      (flatten && !c.composer.flattenStaticLayers(error))) {
    return false;
  }
  const Scene& scene = plan.scene;
  if (int32_t rc = InitExportCanvas(scene.canvasWidth, scene.canvasHeight, scene.outputWidth, scene.outputHeight);
      rc != 0) {
    error = "cannot make the export canvas (step " + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

// How the frame loop ended.
struct Rendered {
  int64_t written = 0;
  bool slotLost = false;
  bool cancelled = false;
  std::string outputError;  // the output took no more frames
};

// Output frame `frame` of a composition with an overlay. When only
// flattened still layers show over the video they are laid over the
// picture straight from their pixels; otherwise the layers over the video
// are drawn on the transparent canvas (clearing only where the frame before
// drew) and the canvas is laid over the picture.
bool composeOverPicture(const ExportPlan& plan, Composition& c, int64_t frame, ExportOutput& output,
                        ExportStages& stages, std::string& error) {
  const OverlayFrames::WaitForWriter wait = [&] { return output.waitForFrames(error); };
  if (c.composer.stillInksOnly(frame, c.inks)) {
    stages.mark(ExportStages::Compose);
    const uint8_t* planes = c.overlay->composeStill(c.inks, wait);
    return planes && output.takeYuvFrame(frame, planes, error);
  }
  const PixelRect& before = c.overlay->drawnBefore();
  BeginFrameClearingRect(0, 0, 0, 0, before.x0, before.y0, before.x1 - before.x0, before.y1 - before.y0);
  c.composer.drawLayers(frame, false);
  EndFrame();
  stages.mark(ExportStages::Compose);
  const uint8_t* canvas = nullptr;
  int32_t pitch = 0;
  if (GetExportFrame(plan.scene.fitMode, &canvas, &pitch) != 0) {
    error = "the composed frame cannot be read";
    return false;
  }
  const uint8_t* planes = c.overlay->compose(canvas, size_t(pitch), wait);
  return planes && output.takeYuvFrame(frame, planes, error);
}

// Composes the output frames and hands each to the output. The first
// source frame is in the slot; later ones are handed to the slot's texture
// when they become due, several in a row when the output skips. The decoder
// writes whole frames, so the slot's memory and the texture's change places
// instead of being copied, and the reader goes on in the memory the texture
// gave up.
Rendered renderFrames(const ExportPlan& plan, Composition& c, ExportTiming& timing, ExportOutput& output,
                      ExportStages& stages, const Reporter& reporter) {
  FrameReader& reader = *c.reader;
  const Color& bg = plan.scene.background;
  Rendered result;
  bool sourceLeft = true;
  // The picture in the slot's texture, and the read one not yet due when
  // there is one (timestamps).
  int64_t shown = timing.ticks(reader.seconds());
  bool waiting = false;
  int64_t waitingTicks = 0;
  auto handOver = [&] {
    void* next = c.overlay ? c.overlay->showRead() : SwapSlotMemory(kVideoSlot);
    if (next) reader.readNext(next);
    stages.mark(ExportStages::Upload);
    return next != nullptr;
  };
  stages.restart();
  result.slotLost = !handOver();
  while (!result.slotLost && result.written < plan.total) {
    if (reporter.cancelled()) {
      result.cancelled = true;
      break;
    }
    while (sourceLeft) {
      if (!waiting) {
        // Reading on in parallel with the composition unless the next
        // picture may be needed now.
        if (!timing.nextMayBeDue(shown, result.written)) break;
        sourceLeft = reader.waitForFrame();
        stages.mark(ExportStages::Decode);
        if (!sourceLeft) break;
        waiting = true;
        waitingTicks = timing.ticks(reader.seconds());
      }
      if (!timing.dueBy(shown, waitingTicks, result.written)) break;
      timing.noteSource(shown, waitingTicks);
      shown = waitingTicks;
      waiting = false;
      if (!handOver()) {
        result.slotLost = true;
        break;
      }
    }
    if (result.slotLost) break;
    if (!sourceLeft && !timing.lastCovers(shown, result.written)) break;
    bool taken;
    if (c.overlay) {
      taken = composeOverPicture(plan, c, result.written, output, stages, result.outputError);
    } else {
      BeginFrame(bg[0], bg[1], bg[2], bg[3]);
      c.composer.drawLayers(result.written);
      EndFrame();
      stages.mark(ExportStages::Compose);
      taken = output.takeFrame(result.written, result.outputError);
    }
    stages.mark(ExportStages::Submit);
    if (!taken) break;
    ++result.written;
    reporter.progress(result.written, plan.total);
  }
  if (!result.cancelled) reporter.progressDone();
  return result;
}

}  // namespace

bool planMix(const ExportPlan& plan, std::vector<SoundPiece>& pieces, MixOptions& options, std::string& error) {
  pieces = planSound(*plan.scene.timeline, *plan.layout);
  options = MixOptions{};
  options.truePeakDb = plan.scene.truePeakDb;
  if (!plan.scene.loudness) return true;
  double reached = 0;
  return normaliseLoudness(pieces, audioReaderFeeds(), sampleOfFrame(plan.total, plan.layout->outputRate),
                           *plan.scene.loudness, options, reached, error);
}

namespace {

bool makeMixer(const ExportPlan& plan, std::unique_ptr<Mixer>& mixer, std::string& error) {
  std::vector<SoundPiece> pieces;
  MixOptions options;
  if (!planMix(plan, pieces, options, error)) return false;
  mixer = std::make_unique<Mixer>(std::move(pieces), audioReaderFeeds(), options);
  return true;
}

// How loud the written file's sound came out, decoded after encoding: said
// in the summary, and as a warning when it misses the scene's loudness by
// more than kLoudnessSlackLu (a mix whose peaks the ceiling holds down
// cannot always be raised to its target) or its true peak is above the
// ceiling by more than kTruePeakSlackDb. Empty when it cannot be measured.
constexpr double kLoudnessSlackLu = 1;
// The mix is held below the ceiling; the AAC encoder's rounding adds a few
// tenths of a dB to its true peak, more on clicks and noise bursts.
constexpr double kTruePeakSlackDb = 0.5;
std::string writtenSound(const ExportPlan& plan, const Reporter& reporter) {
  SoundLevels levels;
  std::string error;
  if (!measureFileSound(plan.writePath, levels, error)) {
    reporter.warning("the written sound could not be measured (" + error + ")");
    return "";
  }
  char text[320];
  const std::optional<double>& target = plan.scene.loudness;
  if (target && std::isfinite(levels.lufs) && std::fabs(levels.lufs - *target) > kLoudnessSlackLu) {
    std::snprintf(text, sizeof text,
                  "the written sound measures %.1f LUFS, %.1f LU from the target %.1f LUFS "
                  "(true peak %.1f dBTP, ceiling %.1f dBTP)",
                  levels.lufs, std::fabs(levels.lufs - *target), *target, levels.truePeakDb, plan.scene.truePeakDb);
    reporter.warning(text);
  }
  if (levels.truePeakDb > plan.scene.truePeakDb + kTruePeakSlackDb) {
    std::snprintf(text, sizeof text,
                  "the written sound's true peak is %.1f dBTP, above the ceiling %.1f dBTP "
                  "(the AAC encoder overshoots on sharp transients; a lower \"truePeak\" leaves it room)",
                  levels.truePeakDb, plan.scene.truePeakDb);
    reporter.warning(text);
  }
  std::snprintf(text, sizeof text, ", sound at %.1f LUFS, true peak %.1f dBTP", levels.lufs, levels.truePeakDb);
  return text;
}

// A scene of tracks: each output frame is the timeline's clips drawn by
// the timeline renderer, the scene's layers over them, and the mix beside
// it, streamed into the writer frame by frame.
void exportTimeline(const ExportPlan& plan, StagedOutput& staged, const ExportRunOptions& options,
                    const Reporter& reporter, ExportRunResult& result) {
  std::unique_ptr<Mixer> mixer;
  // The mix runs a second ahead of the picture on a thread of its own, so
  // that the writer finds each frame's sound ready (made once the mixer is).
  std::unique_ptr<MixAhead> ahead;
  std::string error;
  SoundSource sound;
  if (plan.withSound) {
    sound = [&ahead](float* out, int64_t frames, std::string& message) { return ahead->pull(out, frames, message); };
  }
  // Before the output: the writer may read the canvas until it is closed,
  // and the engine goes only after that.
  RenderSession session;
  std::unique_ptr<ExportOutput> output = makeWriterOutput(plan, sound);
  const ExportEnding ending(staged, reporter, result);
  auto refuse = [&](const std::string& message) { ending.refuse(*output, message); };
  if (plan.withSound && !makeMixer(plan, mixer, error)) return refuse(error);
  if (mixer) {
    ahead = std::make_unique<MixAhead>(
        [&mixer](float* out, int64_t frames, std::string& message) { return mixer->mix(out, frames, message); },
        sampleOfFrame(plan.total, plan.layout->outputRate));
  }
  if (InitRenderEngine() < 0) return refuse("the render engine cannot start");
  const Scene& scene = plan.scene;
  TimelineRenderer renderer;
  SceneComposer composer;
  // The renderer charges its readers' waits to the stages itself, each
  // wait at a cut apart.
  ExportStages stages;
  stages.reportCuts();
  if (!output->prepare(error) ||
      !renderer.prepare(*scene.timeline, *plan.layout, *plan.sources, scene.canvasWidth, scene.canvasHeight, error,
                        &stages) ||
      !composer.prepare(scene, UprightPicture{}, plan.fps, error) ||
      (options.flatten && !composer.flattenStaticLayers(error)))
    return refuse(error);
  if (int32_t rc = InitExportCanvas(scene.canvasWidth, scene.canvasHeight, scene.outputWidth, scene.outputHeight);
      rc != 0)
    return refuse("cannot make the export canvas (step " + std::to_string(rc) + ")");
  if (!output->start(0, error)) return refuse(error);
  const Color& bg = scene.background;
  int64_t written = 0;
  stages.restart();
  for (; written < plan.total; ++written) {
    if (reporter.cancelled()) return ending.cancelled(*output);
    BeginFrame(bg[0], bg[1], bg[2], bg[3]);
    const bool drawn = renderer.draw(written, error);
    if (drawn) composer.drawLayers(written);
    EndFrame();
    stages.mark(ExportStages::Compose);
    if (!drawn) return refuse(error);
    const bool taken = output->takeFrame(written, error);
    stages.mark(ExportStages::Submit);
    if (!taken) return refuse(error);
    reporter.progress(written + 1, plan.total);
  }
  reporter.progressDone();
  if (!output->finish(written, error)) return refuse(error);
  if (!verifyExport(plan, written, true, error)) return refuse(error);
  const std::string measured = plan.withSound && !plan.writesNoFile() ? writtenSound(plan, reporter) : "";
  if (reporter.cancelled()) return ending.cancelled(*output);
  if (!staged.commit(error)) return refuse(error);
  result.status = ExportRunResult::Status::Written;
  result.written = written;
  if (options.stages) result.stages = stages;
  if (plan.pass != 1) result.summary = writtenSummary(plan, written) + measured;
}

// A scene of one source.
void exportSource(const ExportPlan& plan, StagedOutput& staged, const ExportRunOptions& options,
                  const Reporter& reporter, ExportRunResult& result) {
  if (const std::string warning = stretchWarning(plan.scene); !warning.empty()) reporter.warning(warning);
  std::string error;
  const std::string& program = options.encoderProgram;
  // The encoder program (when one is named) is asked about the codec while
  // the export is prepared.
  // Before the output: the writer may read the canvas until it is closed,
  // and the engine goes only after that.
  RenderSession session;
  std::unique_ptr<ExportOutput> output = program.empty() ? makeWriterOutput(plan) : makePipeOutput(plan, program);
  const ExportEnding ending(staged, reporter, result);
  auto refuse = [&](const std::string& message) { ending.refuse(*output, message); };

  if (InitRenderEngine() < 0) return refuse("the render engine cannot start");
  Composition composition;
  if (!output->prepare(error) ||
      !openComposition(plan, options.flatten, options.throughCanvas, *output, composition, error))
    return refuse(error);
  // The first source frame's time starts the output clock, the picture's and
  // the sound's alike.
  if (!composition.reader->waitForFrame())
    return refuse("the source has no frame at the in point " + std::to_string(plan.scene.inFrame));
  // Output frame 0 stands for the in point's instant; the sound starts
  // there too.
  const VideoInfo& source = plan.source;
  ExportTiming timing(SourceClock{source.timeBaseNum, source.timeBaseDen, source.startTimestamp, source.rateNum,
                                  source.rateDen},
                      plan.scene.inFrame, plan.rateNum, plan.rateDen);
  if (!output->start(timing.startSeconds(), error)) return refuse(error);

  ExportStages stages;
  const Rendered rendered = renderFrames(plan, composition, timing, *output, stages, reporter);
  if (rendered.cancelled) return ending.cancelled(*output);
  if (rendered.slotLost) return refuse("the upload slot could not take a frame");
  const int64_t written = rendered.written;
  // A frame the output refused ends the export; its close may say more.
  if (!output->finish(written, error)) return refuse(error);
  if (!rendered.outputError.empty()) return refuse(rendered.outputError);
  if (written == 0) return refuse("no frame was written");
  if (written < plan.total && composition.reader->endResult() != 2) {
    // Not the source's end: a frame could not be read or converted.
    return refuse("reading the source failed after " + std::to_string(written) + " of " +
                  std::to_string(plan.total) + " frames (code " + std::to_string(composition.reader->endResult()) +
                  ")");
  }
  if (!verifyExport(plan, written, program.empty(), error)) {
    const std::string notes = output->notes();
    return refuse(notes.empty() ? error : error + "\n" + notes);
  }
  if (reporter.cancelled()) return ending.cancelled(*output);
  if (!staged.commit(error)) return refuse(error);
  result.status = ExportRunResult::Status::Written;
  result.written = written;
  if (options.stages) result.stages = stages;
  if (written < plan.total) {
    char text[160];
    std::snprintf(text, sizeof text, "the source ended early, after %lld of %lld frames (its last frame at %.3f s)",
                  static_cast<long long>(written), static_cast<long long>(plan.total), composition.reader->seconds());
    result.endedEarly = text;
  }
  if (plan.pass != 1) result.summary = writtenSummary(plan, written);
}

// One pass of the export (or the only one).
void exportPass(ExportPlan& plan, const ExportRunOptions& options, const Reporter& reporter, ExportRunResult& result,
                std::optional<PartialOutput>& partial) {
  result = ExportRunResult{};
  if (reporter.cancelled()) {
    result.status = ExportRunResult::Status::Cancelled;
    result.beforeOutput = true;
    return;
  }
  StagedOutput staged;
  std::string error;
  if (!staged.stage(plan.outPath, plan.writesNoFile(), error)) {
    result.message = error;
    return;
  }
  plan.writePath = staged.writePath();
  partial.emplace(plan.writePath);
  if (plan.scene.timeline)
    exportTimeline(plan, staged, options, reporter, result);
  else
    exportSource(plan, staged, options, reporter, result);
}

}  // namespace

void runPlannedExport(ExportPlan& plan, const ExportRunOptions& options, const ExportReport& report,
                      ExportRunResult& result, std::optional<PartialOutput>& partial) {
  const Reporter reporter{report};
  if (plan.scene.passes != 2) return exportPass(plan, options, reporter, result, partial);
  // "passes": 2: the whole export runs twice, first into the null muxer
  // with the encoder writing its statistics, then into the output with the
  // encoder reading them; the statistics go in the temporary folder and are
  // removed after.
  const std::string outPath = plan.outPath, format = plan.scene.format;
  const bool withSound = plan.withSound;
  plan.passLog = (std::filesystem::temp_directory_path() / ("ostrel-export-" + std::to_string(getpid()) + "-" +
                                                             std::to_string(reinterpret_cast<uintptr_t>(&plan)) +
                                                             ".passes"))
                     .string();
  plan.pass = 1;
  plan.scene.format = "null";
  plan.withSound = false;
  plan.outPath = plan.writePath = "/dev/null";
  exportPass(plan, options, reporter, result, partial);
  plan.scene.format = format;
  plan.withSound = withSound;
  plan.outPath = plan.writePath = outPath;
  if (result.status == ExportRunResult::Status::Written) {
    plan.pass = 2;
    exportPass(plan, options, reporter, result, partial);
  }
  std::error_code ec;
  for (const char* end : {"", ".temp", ".mbtree", ".mbtree.temp"}) std::filesystem::remove(plan.passLog + end, ec);
  plan.pass = 0;
  plan.passLog.clear();
}

}  // namespace ostrel::host
