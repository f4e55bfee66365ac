/*
 * Turns a scene into the numbers an export runs by, and puts the settings and the finished file
 * into words. planExport loads the scene and checks the paths, then passes to planLoadedScene,
 * which branches: a scene of tracks is probed and laid out, a scene of one source is opened once
 * for its size, rate and length. Both branches fill the same rate, frame count and sound fields of
 * the plan. Planning stops at the first failure with the message in `error`, and the plan is then
 * only partly filled. The text builders work from the settled scene and plan, and the summary also
 * reads the size of the file at the output's name.
 */
#include "export/export_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <filesystem>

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
  // The match is exact, so any other pixel format, an empty one included, leaves yuv false.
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
  // This has to come before the layout, because the plan takes its rate and frame count from the
  // layout below. Without a scene rate, timeline.outputRate stays as it was.
  if (plan.scene.fps) timeline.outputRate = outputRateOf(*plan.scene.fps, firstSourceRate(timeline));
  if (!layOutTimeline(timeline, *plan.layout, error) ||
      !checkSourcesShowingAtOnce(timeline, *plan.layout, TimelineRenderer::kMostSourcesShowing, error))
    return false;
  const Rational rate = plan.layout->outputRate;
  // The plan keeps the rate as two 32-bit numbers, so a larger numerator or denominator is refused
  // here rather than cut short by the casts below.
  if (rate.num > INT32_MAX || rate.den > INT32_MAX) {
    error = "the output's frame rate " + std::to_string(rate.toDouble()) + " cannot be written";
    return false;
  }
  plan.rateNum = int32_t(rate.num);
  plan.rateDen = int32_t(rate.den);
  // Source and output rates are one here: frames count at the layout's rate.
  plan.fps = plan.sourceFps = rate.toDouble();
  plan.total = plan.layout->frameCount;
  // A limit of zero or less means no limit; one above the layout's length changes nothing.
  if (frameLimit > 0) plan.total = std::min<int64_t>(plan.total, frameLimit);
  // One audible thing is enough: an entry on a track's audio list, or a clip from a source that
  // has sound and is not muted. The scene's audio switch can still turn the result off.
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

std::string encoderOptions(const Scene& scene, int pass, const std::string& passLog) {
  std::string options;
  auto add = [&options](const std::string& key, const std::string& value) {
    options += (options.empty() ? "" : ":") + key + "=" + value;
  };
  // With neither crf nor bitrate set, libx264 gets crf=20 while another codec, such as libx265,
  // gets no rate control option here. An explicit crf is passed on even when a bitrate is set too.
  const bool constantQuality = scene.crf || (scene.videoCodec == "libx264" && !scene.bitrateKbps);
  if (constantQuality) {
    add("crf", std::to_string(scene.crf.value_or(20)));
    // These encoders treat a non-zero bit rate beside crf as a cap on the quality mode, so the
    // zero is added only when the scene names no bitrate.
    if (!scene.bitrateKbps && (scene.videoCodec == "libvpx-vp9" || scene.videoCodec == "libaom-av1")) add("b", "0");
  }
  if (!scene.profile.empty()) add("profile", scene.profile);
  if (scene.keyint > 0) add("g", std::to_string(scene.keyint));
  if (pass > 0) {
    add("flags", pass == 1 ? "+pass1" : "+pass2");
    add("stats", passLog);
  }
  if (scene.maxrateKbps > 0) {
    // The scene counts in kbit/s and the encoder in bit/s: 4000 becomes maxrate=4000000 and
    // bufsize=8000000.
    add("maxrate", std::to_string(scene.maxrateKbps * 1000));
    add("bufsize", std::to_string(scene.maxrateKbps * 2000));
  }
  return options;
}

std::string settingsNamed(const ExportPlan& plan) {
  const Scene& scene = plan.scene;
  std::string named = "output.codec " + scene.videoCodec;
  named += ", output.pixelFormat " + (scene.pixelFormat.empty() ? std::string("(the encoder's own)") : scene.pixelFormat);
  if (scene.crf) named += ", output.crf " + std::to_string(*scene.crf);
  if (scene.bitrateKbps) named += ", output.bitrate " + std::to_string(scene.bitrateKbps);
  if (scene.maxrateKbps) named += ", output.maxrate " + std::to_string(scene.maxrateKbps);
  if (!scene.preset.empty()) named += ", output.preset " + scene.preset;
  if (!scene.profile.empty()) named += ", output.profile " + scene.profile;
  if (scene.keyint) named += ", output.keyint " + std::to_string(scene.keyint);
  if (plan.withSound) {
    named += ", output.audioCodec " + scene.audioCodec + ", output.sampleRate " + std::to_string(scene.sampleRate);
    if (scene.channels) named += ", output.channels " + std::to_string(scene.channels);
  }
  if (!scene.format.empty()) return named + " in the " + scene.format + " container (output.format)";
  return named + " in the container of the name " + std::filesystem::path(plan.outPath).filename().string();
}

std::string writtenSummary(const ExportPlan& plan, int64_t frames) {
  const Scene& scene = plan.scene;
  static const std::pair<const char*, const char*> kNames[] = {
      {"libx264", "H.264"},   {"libx265", "H.265"},     {"libvpx-vp9", "VP9"}, {"libsvtav1", "AV1"},
      {"libaom-av1", "AV1"},  {"prores_ks", "ProRes"},  {"dnxhd", "DNxHD"},    {"ffv1", "FFV1"},
      {"rawvideo", "raw video"}, {"gif", "GIF"},        {"png", "PNG"},        {"aac", "AAC"},
      {"libopus", "Opus"},    {"flac", "FLAC"},         {"pcm_s16le", "PCM 16-bit"},
      {"pcm_s24le", "PCM 24-bit"}, {"libmp3lame", "MP3"}};
  auto named = [](const std::string& codec) {
    for (const auto& [name, shown] : kNames)
      if (codec == name) return std::string(shown);
    // A codec missing from the table is shown under its encoder name.
    return codec;
  };
  std::string text = " " + named(scene.videoCodec);
  if (!scene.profile.empty()) text += " " + scene.profile;
  if (!scene.pixelFormat.empty() && scene.pixelFormat != "yuv420p") text += " " + scene.pixelFormat;
  // The same condition as constantQuality in encoderOptions; the two must change together, or the
  // summary would report a CRF the encoder was not given.
  if (scene.crf || (scene.videoCodec == "libx264" && !scene.bitrateKbps))
    text += " CRF " + std::to_string(scene.crf.value_or(20));
  if (scene.bitrateKbps) text += " " + std::to_string(scene.bitrateKbps) + " kbit/s" + (scene.passes == 2 ? " 2-pass" : "");
  if (plan.withSound) {
    text += ", " + named(scene.audioCodec);
    if (scene.audioCodec == "aac" || scene.audioCodec == "libopus" || scene.audioCodec == "libmp3lame")
      text += " " + std::to_string(scene.audioBitrateKbps) + " kbit/s";
    char rate[16];
    // %g drops trailing zeros: 48000 gives "48 kHz" and 44100 gives "44.1 kHz".
    std::snprintf(rate, sizeof rate, " %g kHz", scene.sampleRate / 1000.0);
    // The scene's own channel count comes first, then stereo for a timeline's mix, then what
    // planning chose from the source.
    const int channels = scene.channels ? scene.channels : scene.timeline ? 2 : plan.soundChannels;
    text += std::string(rate) + (channels == 1 ? " mono" : " stereo");
  } else {
    text += ", no sound";
  }
  char tail[64];
  std::snprintf(tail, sizeof tail, ", %.1f s", double(frames) / plan.fps);
  text += tail;
  std::error_code ec;
  // The size is read at outPath, not writePath, so the staged file must already have taken its
  // name. If the size cannot be read, the summary just leaves it out.
  const uintmax_t bytes = plan.writesNoFile() ? 0 : std::filesystem::file_size(plan.outPath, ec);
  if (!plan.writesNoFile() && !ec) {
    if (bytes >= 1000000) std::snprintf(tail, sizeof tail, ", %.1f MB", bytes / 1e6);
    else std::snprintf(tail, sizeof tail, ", %.1f kB", bytes / 1e3);
    text += tail;
  }
  return text;
}

bool planExport(const std::string& scenePath, const std::string& outPath, long frameLimit, ExportPlan& plan,
                std::string& error) {
  plan.outPath = plan.writePath = outPath;
  // The order matters: sceneInputs needs the scene that loadScene has just filled. The encoder's
  // log path is checked along with the output, so that neither can fall on a file the scene reads.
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
  // Needs the file still open, so it comes before the close.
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
  // When the rates are equal the source's own double is reused, so that a rounding difference
  // between it and the fraction cannot make outputFrameCount see two different rates.
  plan.fps = compare(rate, sourceRate) == 0 ? plan.sourceFps : rate.toDouble();
  plan.rateNum = int32_t(rate.num);
  plan.rateDen = int32_t(rate.den);
  // A negative out frame means up to the source's end. With in 100 and out 250 the range holds 150
  // source frames, which are then converted to the output's rate; an out point before the in point
  // counts as 0 and is refused below.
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
