// The C exports of the timeline library (include/ostrel/timeline.h): a scene
// planned as `ostrel export` plans it, its frames drawn by the export's
// compositors on the render library's engine, its mix by the export's mixer.
#include <ostrel/timeline.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <ostrel/media.h>
#include <ostrel/render.h>

#include "export/export_checks.h"
#include "export/export_plan.h"
#include "export/export_run.h"
#include "export/export_timing.h"
#include "export/frame_reader.h"
#include "graph/compose.h"
#include "graph/timeline_renderer.h"
#include "mix/audio_reader_feed.h"
#include "mix/mixer.h"
#include "model/sound_plan.h"
#include "model/timeline_layout.h"
#include "scene/same_file.h"
#include "scene/scene.h"

using namespace ostrel::host;

namespace {

// Samples mixed at a time on the way to a later first sample.
constexpr int64_t kSkipBlock = 4800;

// Frames a timeline's clips are read on through to a later frame asked for;
// further ahead they are opened again at it, as for an earlier frame: a
// reopen costs about what decoding this many frames does (the seek decodes
// from the key frame before the one due).
constexpr int64_t kReadOnAtMost = 30;

void copyMessage(const std::string& text, char* message, int32_t messageSize) {
  if (!message || messageSize <= 0) return;
  const size_t n = std::min(text.size(), size_t(messageSize) - 1);
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

// A scene of one source, drawn as its export draws it: the source read in
// order into the video's upload slot, the output frames timed by the
// source frames' times (export_timing.h), the layers composed over it.
// Frames go forward; an earlier one is drawn by starting again.
class SourcePictures {
 public:
  ~SourcePictures() {
    reader_.reset();
    media_.close();
  }

  bool open(const ExportPlan& plan, std::string& error) {
    plan_ = &plan;
    if (InitBuf(plan.source.width, plan.source.height, 1) != 1) {
      error = "cannot make the upload slot";
      return false;
    }
    SetGlobalVideoTargetPointer(kVideoSlot, GetVramPtr(kVideoSlot), plan.source.width, plan.source.height);
    if (!media_.open(plan.scene.source, 1, kVideoSlot, error, 0, true)) return false;
    reader_.emplace(media_.get(), plan.scene.inFrame);
    if (!reader_->waitForFrame()) {
      error = "the source has no frame at the in point " + std::to_string(plan.scene.inFrame);
      return false;
    }
    // Output frame 0 stands for the in point's instant.
    const VideoInfo& source = plan.source;
    timing_.emplace(SourceClock{source.timeBaseNum, source.timeBaseDen, source.startTimestamp, source.rateNum,
                                source.rateDen},
                    plan.scene.inFrame, plan.rateNum, plan.rateDen);
    shown_ = timing_->ticks(reader_->seconds());
    return handOver(error);
  }

  // Puts in the slot the source frame output frame `frame` shows (frame
  // is the next one or later).
  bool showFor(int64_t frame, std::string& error) {
    for (; next_ <= frame; ++next_)
      if (!dueFor(next_, error)) return false;
    return true;
  }

  int64_t next() const { return next_; }

 private:
  bool handOver(std::string& error) {
    void* memory = SwapSlotMemory(kVideoSlot);
    if (!memory) {
      error = "the upload slot could not take a frame";
      return false;
    }
    reader_->readNext(memory);
    return true;
  }

  // The export's rule: the source frames due by output frame k go into the
  // slot one after another.
  bool dueFor(int64_t k, std::string& error) {
    while (sourceLeft_) {
      if (!waiting_) {
        if (!timing_->nextMayBeDue(shown_, k)) break;
        sourceLeft_ = reader_->waitForFrame();
        if (!sourceLeft_) break;
        waiting_ = true;
        waitingTicks_ = timing_->ticks(reader_->seconds());
      }
      if (!timing_->dueBy(shown_, waitingTicks_, k)) break;
      timing_->noteSource(shown_, waitingTicks_);
      shown_ = waitingTicks_;
      waiting_ = false;
      if (!handOver(error)) return false;
    }
    if (!sourceLeft_ && !timing_->lastCovers(shown_, k)) {
      if (reader_->endResult() != 2)
        error = "reading the source failed after " + std::to_string(k) + " of " + std::to_string(plan_->total) +
                " frames (code " + std::to_string(reader_->endResult()) + ")";
      else
        error = "the source ended early, after " + std::to_string(k) + " of " + std::to_string(plan_->total) +
                " frames";
      return false;
    }
    return true;
  }

  const ExportPlan* plan_ = nullptr;
  MediaFile media_;
  std::optional<FrameReader> reader_;
  std::optional<ExportTiming> timing_;
  bool sourceLeft_ = true, waiting_ = false;
  // The picture in the slot, and the read one not yet due (timestamps).
  int64_t shown_ = 0, waitingTicks_ = 0;
  int64_t next_ = 0;
};

// What a timeline has set up on the render engine to draw its frames.
struct Pictures {
  int width = 0, height = 0;  // the export canvas's output size
  int64_t next = 0;           // the frame drawn quickest: the one after the last
  std::unique_ptr<TimelineRenderer> renderer;  // a scene of tracks
  std::unique_ptr<SourcePictures> source;      // a scene of one source
  SceneComposer composer;
};

}  // namespace

struct OstrelTimeline {
  ExportPlan plan;
  std::string scenePath;  // the scene file opened; empty for a scene's text
  std::unique_ptr<Pictures> pictures;  // while this timeline holds the engine
  std::unique_ptr<Mixer> mixer;
  std::vector<SoundPiece> pieces;  // the mix's pieces, normalised
  MixOptions mixOptions;
  bool mixPlanned = false;  // pieces and mixOptions are set
  // An export under way, and whether it is to stop (exportLock guards
  // both against a cancel that comes as the export starts or ends).
  std::mutex exportLock;
  bool exporting = false;
  std::atomic<bool> cancel{false};
};

namespace {

// The render library's one engine, and the timeline whose drawing is set up
// on it.
std::mutex engineLock;
OstrelTimeline* engineHolder = nullptr;

// Ends the holder's drawing and the engine (with engineLock held).
void releaseEngine() {
  if (!engineHolder) return;
  engineHolder->pictures.reset();
  ReleaseRenderEngine();
  engineHolder = nullptr;
}

// Sets up `t`'s drawing at width x height, from frame `first` on (with
// engineLock held).
bool startPictures(OstrelTimeline* t, int width, int height, int64_t first, std::string& error) {
  releaseEngine();
  if (InitRenderEngine() < 0) {
    error = "the render engine cannot start";
    return false;
  }
  engineHolder = t;
  const ExportPlan& plan = t->plan;
  const Scene& scene = plan.scene;
  auto p = std::make_unique<Pictures>();
  if (scene.timeline) {
    p->renderer = std::make_unique<TimelineRenderer>();
    if (!p->renderer->prepare(*scene.timeline, *plan.layout, *plan.sources, scene.canvasWidth, scene.canvasHeight,
                              error, nullptr, first) ||
        !p->composer.prepare(scene, UprightPicture{}, plan.fps, error))
      return false;
  } else {
    p->source = std::make_unique<SourcePictures>();
    if (!p->source->open(plan, error) || !p->composer.prepare(scene, plan.picture, plan.fps, error)) return false;
  }
  if (!p->composer.flattenStaticLayers(error)) return false;
  if (int32_t rc = InitExportCanvas(scene.canvasWidth, scene.canvasHeight, width, height); rc != 0) {
    error = "cannot make the export canvas (step " + std::to_string(rc) + ")";
    return false;
  }
  p->width = width;
  p->height = height;
  t->pictures = std::move(p);
  return true;
}

// Draws frame `frame` of `t` and copies it out (with engineLock held).
bool drawFrame(OstrelTimeline* t, int64_t frame, uint8_t* bgra, int width, int height, int stride,
               std::string& error) {
  Pictures* p = engineHolder == t ? t->pictures.get() : nullptr;
  if (p && p->renderer && p->width == width && p->height == height &&
      (frame < p->next || frame > p->next + kReadOnAtMost)) {
    // Back on a timeline, or far ahead: its clips are read again from the
    // frame, their files kept open (the composed layers and the canvas
    // stay).
    p->renderer->restartAt(frame);
    p->next = frame;
  }
  if (!p || p->width != width || p->height != height || frame < p->next) {
    if (!startPictures(t, width, height, frame, error)) {
      releaseEngine();
      return false;
    }
    p = t->pictures.get();
  }
  const Scene& scene = t->plan.scene;
  if (p->source && !p->source->showFor(frame, error)) {
    releaseEngine();
    return false;
  }
  const Color& bg = scene.background;
  BeginFrame(bg[0], bg[1], bg[2], bg[3]);
  const bool drawn = !p->renderer || p->renderer->draw(frame, error);
  if (drawn) p->composer.drawLayers(frame);
  EndFrame();
  if (!drawn) {
    releaseEngine();
    return false;
  }
  p->next = frame + 1;
  const uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  if (GetExportFrame(scene.fitMode, &pixels, &pitch) != 0) {
    error = "the composed frame cannot be read";
    return false;
  }
  for (int y = 0; y < height; ++y)
    std::memcpy(bgra + size_t(y) * size_t(stride), pixels + size_t(y) * size_t(pitch), size_t(width) * 4);
  return true;
}

int32_t openPlanned(std::unique_ptr<OstrelTimeline> t, bool read, const std::string& error, OstrelTimeline** out,
                    char* message, int32_t messageSize) {
  std::string reason = error;
  if (read && planLoadedScene(-1, t->plan, reason)) {
    *out = t.release();
    return 0;
  }
  copyMessage(reason, message, messageSize);
  return OSTREL_TIMELINE_E_SCENE;
}

}  // namespace

extern "C" {

int32_t OpenTimeline(const char* scenePath, OstrelTimeline** out, char* message, int32_t messageSize) {
  if (out) *out = nullptr;
  if (!scenePath || !out) {
    copyMessage("no scene path or no place for the timeline", message, messageSize);
    return OSTREL_TIMELINE_E_ARGUMENT;
  }
  try {
    auto t = std::make_unique<OstrelTimeline>();
    std::string error;
    t->scenePath = scenePath;
    const bool read = loadScene(scenePath, t->plan.scene, error);
    return openPlanned(std::move(t), read, error, out, message, messageSize);
  } catch (const std::bad_alloc&) {
    copyMessage("out of memory", message, messageSize);
    return OSTREL_TIMELINE_E_MEMORY;
  } catch (const std::exception& e) {
    copyMessage(e.what(), message, messageSize);
    return OSTREL_TIMELINE_E_SCENE;
  }
}

int32_t OpenTimelineText(const char* json, const char* baseDir, OstrelTimeline** out, char* message,
                         int32_t messageSize) {
  if (out) *out = nullptr;
  if (!json || !out) {
    copyMessage("no scene text or no place for the timeline", message, messageSize);
    return OSTREL_TIMELINE_E_ARGUMENT;
  }
  try {
    auto t = std::make_unique<OstrelTimeline>();
    std::string error;
    const bool read = loadSceneText(json, baseDir ? baseDir : "", t->plan.scene, error);
    return openPlanned(std::move(t), read, error, out, message, messageSize);
  } catch (const std::bad_alloc&) {
    copyMessage("out of memory", message, messageSize);
    return OSTREL_TIMELINE_E_MEMORY;
  } catch (const std::exception& e) {
    copyMessage(e.what(), message, messageSize);
    return OSTREL_TIMELINE_E_SCENE;
  }
}

void CloseTimeline(OstrelTimeline* t) {
  if (!t) return;
  {
    const std::lock_guard<std::mutex> hold(engineLock);
    if (engineHolder == t) releaseEngine();
  }
  delete t;
}

int32_t GetTimelineInfo(OstrelTimeline* t, int32_t* width, int32_t* height, int32_t* rateNum, int32_t* rateDen,
                        int64_t* frameCount, int32_t* sampleRate, int32_t* channels) {
  if (!t) return OSTREL_TIMELINE_E_ARGUMENT;
  const ExportPlan& plan = t->plan;
  if (width) *width = plan.scene.outputWidth;
  if (height) *height = plan.scene.outputHeight;
  if (rateNum) *rateNum = plan.rateNum;
  if (rateDen) *rateDen = plan.rateDen;
  if (frameCount) *frameCount = plan.total;
  if (sampleRate) *sampleRate = int32_t(kMixRate);
  if (channels) *channels = 2;
  return 0;
}

int32_t RenderTimelineFrameWithMessage(OstrelTimeline* t, int64_t frame, uint8_t* bgra, int32_t width,
                                       int32_t height, int32_t stride, char* message, int32_t messageSize) {
  if (!t || !bgra || frame < 0 || frame >= t->plan.total || width < OSTREL_EXPORT_CANVAS_MIN_SIDE ||
      height < OSTREL_EXPORT_CANVAS_MIN_SIDE || width > OSTREL_EXPORT_CANVAS_MAX_WIDTH ||
      height > OSTREL_EXPORT_CANVAS_MAX_HEIGHT || stride < width * 4) {
    copyMessage("a null pointer, or the frame, size or stride out of range", message, messageSize);
    return OSTREL_TIMELINE_E_ARGUMENT;
  }
  const std::lock_guard<std::mutex> hold(engineLock);
  try {
    std::string error;
    if (drawFrame(t, frame, bgra, width, height, stride, error)) return 0;
    copyMessage(error, message, messageSize);
    return OSTREL_TIMELINE_E_RENDER;
  } catch (const std::bad_alloc&) {
    releaseEngine();
    copyMessage("out of memory", message, messageSize);
    return OSTREL_TIMELINE_E_MEMORY;
  } catch (const std::exception& e) {
    releaseEngine();
    copyMessage(e.what(), message, messageSize);
    return OSTREL_TIMELINE_E_RENDER;
  }
}

int32_t RenderTimelineFrame(OstrelTimeline* t, int64_t frame, uint8_t* bgra, int32_t width, int32_t height,
                            int32_t stride) {
  return RenderTimelineFrameWithMessage(t, frame, bgra, width, height, stride, nullptr, 0);
}

int32_t ReadTimelineSound(OstrelTimeline* t, int64_t firstSample, int32_t count, float* interleaved) {
  if (!t || !interleaved || firstSample < 0 || count < 0) return OSTREL_TIMELINE_E_ARGUMENT;
  const ExportPlan& plan = t->plan;
  if (!plan.scene.timeline) return OSTREL_TIMELINE_E_NO_MIX;
  try {
    std::string error;
    // The mix is made in order from its start, as the export makes it: a
    // time-stretched piece or the limiter after a Mixer::seek does not
    // give the same samples. An earlier sample starts the mix again; a
    // later one mixes the samples between.
    if (t->mixer && t->mixer->position() > firstSample) t->mixer.reset();
    if (!t->mixPlanned) {
      // As the export mixes; worked out once, as the loudness passes
      // measure the whole mix.
      if (!planMix(plan, t->pieces, t->mixOptions, error)) return OSTREL_TIMELINE_E_SOUND;
      t->mixPlanned = true;
    }
    if (!t->mixer) t->mixer = std::make_unique<Mixer>(t->pieces, audioReaderFeeds(), t->mixOptions);
    std::vector<float> skipped;
    while (t->mixer->position() < firstSample) {
      const int64_t n = std::min<int64_t>(firstSample - t->mixer->position(), kSkipBlock);
      skipped.resize(size_t(n) * 2);
      if (!t->mixer->mix(skipped.data(), n, error)) {
        t->mixer.reset();
        return OSTREL_TIMELINE_E_SOUND;
      }
    }
    if (count == 0) return 0;
    if (!t->mixer->mix(interleaved, count, error)) {
      t->mixer.reset();
      return OSTREL_TIMELINE_E_SOUND;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    t->mixer.reset();
    return OSTREL_TIMELINE_E_MEMORY;
  } catch (const std::exception&) {
    t->mixer.reset();
    return OSTREL_TIMELINE_E_SOUND;
  }
}

int32_t ExportTimeline(OstrelTimeline* t, const char* outPath, OstrelTimelineProgress progress, void* user,
                       char* message, int32_t messageSize) {
  if (!t || !outPath || !*outPath) {
    copyMessage("no timeline or no output path", message, messageSize);
    return OSTREL_TIMELINE_E_ARGUMENT;
  }
  {
    const std::lock_guard<std::mutex> hold(t->exportLock);
    t->exporting = true;
    t->cancel = false;
  }
  struct Done {
    OstrelTimeline* t;
    ~Done() {
      const std::lock_guard<std::mutex> hold(t->exportLock);
      t->exporting = false;
    }
  } done{t};
  std::optional<PartialOutput> partial;
  // The export's own engine: another timeline's drawing is ended first and
  // set up again by its next frame.
  const std::lock_guard<std::mutex> hold(engineLock);
  releaseEngine();
  try {
    ExportPlan plan = t->plan;
    plan.outPath = plan.writePath = outPath;
    std::string error;
    std::vector<CommandInput> inputs = sceneInputs(t->scenePath, plan.scene);
    inputs.erase(std::remove_if(inputs.begin(), inputs.end(), [](const CommandInput& i) { return i.path.empty(); }),
                 inputs.end());
    if (!checkOutputPath(plan.outPath, error) ||
        !checkOutputsAreNotInputs({plan.outPath, encoderLogPath(plan.outPath)}, inputs, error)) {
      copyMessage(error, message, messageSize);
      return OSTREL_TIMELINE_E_EXPORT;
    }
    ExportReport report;
    if (progress) report.progress = [progress, user](int64_t done, int64_t total) { progress(done, total, user); };
    report.cancelled = [t] { return t->cancel.load(); };
    ExportRunResult result;
    runPlannedExport(plan, ExportRunOptions{}, report, result, partial);
    switch (result.status) {
      case ExportRunResult::Status::Written:
        return 0;
      case ExportRunResult::Status::Cancelled:
        copyMessage("the export was cancelled", message, messageSize);
        return OSTREL_TIMELINE_E_CANCELLED;
      case ExportRunResult::Status::Failed:
        break;
    }
    copyMessage(result.message, message, messageSize);
    return OSTREL_TIMELINE_E_EXPORT;
  } catch (const std::bad_alloc&) {
    if (partial) partial->remove();
    copyMessage("out of memory", message, messageSize);
    return OSTREL_TIMELINE_E_MEMORY;
  } catch (const std::exception& e) {
    if (partial) partial->remove();
    copyMessage(std::string("the export stopped: ") + e.what(), message, messageSize);
    return OSTREL_TIMELINE_E_EXPORT;
  }
}

int32_t CancelTimelineExport(OstrelTimeline* t) {
  if (!t) return OSTREL_TIMELINE_E_ARGUMENT;
  const std::lock_guard<std::mutex> hold(t->exportLock);
  if (t->exporting) t->cancel = true;
  return 0;
}

}  // extern "C"
