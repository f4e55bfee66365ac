#include "export/export_plan.h"

#include <algorithm>
#include <cmath>

#include "export/export_checks.h"
#include "export/export_timing.h"
#include "scene/same_file.h"
#include "model/frame_rate.h"
#include "model/timeline.h"
#include "model/timeline_layout.h"
#include "graph/timeline_probe.h"
#include "graph/timeline_renderer.h"

namespace ostrel::host {
namespace {

// What a one-source plan takes from its scene and output, for either kind.
void planOutput(ExportPlan& plan) {
  plan.yuv = plan.scene.pixelFormat == "yuv420p";
  plan.colour = outputColour(plan.scene.outputWidth, plan.scene.outputHeight);
}

// A scene of tracks: every file is looked at and the clips laid out before
// anything is rendered; the output runs at the layout's rate for the
// timeline's length.
bool planTimeline(long frameLimit, ExportPlan& plan, std::string& error) {
  Timeline& timeline = *plan.scene.timeline;
  plan.sources = std::make_shared<TimelineSources>();
  plan.layout = std::make_shared<TimelineLayout>();
  if (!probeTimeline(timeline, *plan.sources, error)) return false;
  if (plan.scene.fps) timeline.outputRate = outputRateOf(*plan.scene.fps, firstSourceRate(timeline));
  if (!layOutTimeline(timeline, *plan.layout, error) ||
      !checkSourcesShowingAtOnce(timeline, *plan.layout, TimelineRenderer::kMostSourcesShowing, error))
    return false;
  const Rational rate = plan.layout->outputRate;
  if (rate.num > INT32_MAX || rate.den > INT32_MAX) {
    error = "the output's frame rate " + std::to_string(rate.toDouble()) + " cannot be written";
    return false;
  }
  plan.rateNum = int32_t(rate.num);
  plan.rateDen = int32_t(rate.den);
  plan.fps = plan.sourceFps = rate.toDouble();
  plan.total = plan.layout->frameCount;
  if (frameLimit > 0) plan.total = std::min<int64_t>(plan.total, frameLimit);
  bool sound = false;
  for (const Track& track : timeline.tracks) {
    sound = sound || !track.audio.empty();
    for (const Clip& clip : track.clips) sound = sound || (clip.kind == Clip::Kind::Source && clip.timing.hasSound && !clip.mute);
  }
  plan.withSound = plan.scene.audio && sound;
  planOutput(plan);
  return true;
}

}  // namespace

bool planExport(const std::string& scenePath, const std::string& outPath, long frameLimit, ExportPlan& plan,
                std::string& error) {
  plan.outPath = plan.writePath = outPath;
  if (!loadScene(scenePath, plan.scene, error) || !checkOutputPath(outPath, error) ||
      !checkOutputsAreNotInputs({outPath, encoderLogPath(outPath)}, sceneInputs(scenePath, plan.scene), error)) {
    return false;
  }
  return planLoadedScene(frameLimit, plan, error);
}

bool planLoadedScene(long frameLimit, ExportPlan& plan, std::string& error) {
  if (plan.scene.timeline) return planTimeline(frameLimit, plan, error);
  const Scene& scene = plan.scene;
  MediaFile probe;
  if (!probe.open(scene.source, 1, -1, error)) return false;
  plan.source = probe.info();
  plan.picture = uprightPicture(probe);
  probe.close();
  const VideoInfo& source = plan.source;
  if (source.width <= 0 || source.height <= 0) {
    error = scene.source + ": the video has no usable size";
    return false;
  }
  if (!checkSceneRange(scene, source.frameCount, error)) return false;
  // Frame numbers count at the source's average rate; the output runs at it
  // too unless the scene names a rate, taken by the rule a timeline's is.
  plan.sourceFps = source.fps > 0 ? source.fps : 25;
  const Rational sourceRate = sourceRateOf(source.rateNum, source.rateDen, source.fps);
  const Rational rate = scene.fps ? outputRateOf(*scene.fps, sourceRate) : sourceRate;
  plan.fps = compare(rate, sourceRate) == 0 ? plan.sourceFps : rate.toDouble();
  plan.rateNum = int32_t(rate.num);
  plan.rateDen = int32_t(rate.den);
  const int64_t outFrame = scene.outFrame >= 0 ? scene.outFrame : source.frameCount;
  plan.total = outputFrameCount(std::max<int64_t>(0, outFrame - scene.inFrame), plan.sourceFps, plan.fps);
  if (frameLimit > 0) plan.total = std::min<int64_t>(plan.total, frameLimit);
  if (plan.total <= 0) {
    error = "the scene's range holds no frame (source has " + std::to_string(source.frameCount) + ")";
    return false;
  }
  plan.withSound = scene.audio && source.hasAudio;
  plan.soundChannels = source.audioChannels == 1 ? 1 : 2;
  planOutput(plan);
  return true;
}

}  // namespace ostrel::host
