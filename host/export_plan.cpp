/*
 * Works out what an export needs to know before it encodes: the scene, the source's properties,
 * the output rate as a number and as a fraction, the frame count, sound and colour. Each step
 * relies on the ones before it, and the first failure returns false with the reason in error,
 * leaving the plan partly filled.
 */
#include "export_plan.h"

#include <algorithm>
#include <cmath>

#include "export_checks.h"
#include "export_timing.h"
#include "same_file.h"

namespace ostrel::host {
namespace {

int gcd(int a, int b) { return b == 0 ? a : gcd(b, a % b); }

}  // namespace

bool planExport(const std::string& scenePath, const std::string& outPath, long frameLimit, ExportPlan& plan,
                std::string& error) {
  plan.outPath = outPath;
  // The order matters: sceneInputs needs the loaded scene. The encoder log's path is checked along
  // with the output's.
  if (!loadScene(scenePath, plan.scene, error) || !checkOutputPath(outPath, error) ||
      !checkOutputsAreNotInputs({outPath, encoderLogPath(outPath)}, sceneInputs(scenePath, plan.scene), error)) {
    return false;
  }
  const Scene& scene = plan.scene;
  MediaFile probe;
  if (!probe.open(scene.source, 1, -1, error)) return false;
  plan.source = probe.info();
  // Taken while the probe is still open.
  plan.picture = uprightPicture(probe);
  probe.close();
  const VideoInfo& source = plan.source;
  if (source.width <= 0 || source.height <= 0) {
    error = scene.source + ": the video has no usable size";
    return false;
  }
  if (!checkSceneRange(scene, source.frameCount, error)) return false;
  // Frame numbers count at the source's average rate; the output runs at it
  // too unless the scene names a rate.
  plan.sourceFps = source.fps > 0 ? source.fps : 25;
  plan.fps = scene.outputFps > 0 ? scene.outputFps : plan.sourceFps;
  if (scene.outputFps > 0 || source.rateNum <= 0 || source.rateDen <= 0) {
    // A rate of the scene to a thousandth of a frame.
    const int num = int(std::lround(plan.fps * 1000)), divisor = gcd(num, 1000);
    // 29.97 becomes 29970 over 1000, divisor 10, so 2997/100.
    plan.rateNum = num / divisor;
    plan.rateDen = 1000 / divisor;
  } else {
    // The source's own fraction stays exact: 30000/1001 is not rounded to thousandths.
    plan.rateNum = source.rateNum;
    plan.rateDen = source.rateDen;
  }
  // A negative out frame means the end of the source.
  const int64_t outFrame = scene.outFrame >= 0 ? scene.outFrame : source.frameCount;
  // An out frame before the in frame counts as an empty range, refused below.
  plan.total = outputFrameCount(std::max<int64_t>(0, outFrame - scene.inFrame), plan.sourceFps, plan.fps);
  if (frameLimit > 0) plan.total = std::min<int64_t>(plan.total, frameLimit);
  if (plan.total <= 0) {
    error = "the scene's range holds no frame (source has " + std::to_string(source.frameCount) + ")";
    return false;
  }
  plan.withSound = scene.audio && source.hasAudio;
  plan.yuv = scene.pixelFormat == "yuv420p";
  plan.colour = outputColour(scene.outputWidth, scene.outputHeight);
  return true;
}

}  // namespace ostrel::host
