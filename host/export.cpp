// ostrel export SCENE.json OUT.mp4: the main job. Reads the scene's source
// frames in order straight into an upload slot, composes each frame on the
// scene's canvas and streams it into the ffmpeg program, which also takes
// the source's audio for the same range. Output frames are timed by the
// source frames' times (export_timing.h), so a source of variable frame rate
// keeps its pace and its sound.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

#include <ostrel/media.h>
#include <ostrel/render.h>

#include "args.h"
#include "command_line.h"
#include "commands.h"
#include "compose.h"
#include "encoder_log.h"
#include "export_checks.h"
#include "export_stages.h"
#include "export_timing.h"
#include "frame_reader.h"
#include "media_file.h"
#include "output_colour.h"
#include "progress.h"
#include "same_file.h"
#include "scene.h"
#include "upright.h"

namespace ostrel::host {
namespace {

constexpr const char* kUsage =
    "usage: ostrel export SCENE.json OUT.mp4 [--frames N] [--ffmpeg PROGRAM] [--no-flatten] [--stages]\n"
    "  Composes the scene and encodes it with the ffmpeg program (H.264 + AAC).\n"
    "  --frames N   stop after N output frames\n"
    "  --ffmpeg P   the encoder program (default: ffmpeg on PATH)\n"
    "  --no-flatten draw still layers anew on every frame instead of once\n"
    "  --stages     print where each frame's time goes (decode, upload, compose, submit)\n"
    "The scene format is described in the README; examples/demo.json is a full example.\n";

// The render engine for one export; released on every path out.
struct RenderSession {
  ~RenderSession() { ReleaseRenderEngine(); }
};

// Lines of the encoder's own output shown when an export fails.
constexpr size_t kEncoderLinesShown = 12;

}  // namespace

int runExport(int argc, char** argv) {
  Args args(argc, argv);
  if (args.wantsHelp()) return printUsage(kUsage, stdout, 0);
  long frameLimit = -1;
  std::string ffmpeg = "ffmpeg", error;
  const bool flatten = !args.takeFlag("--no-flatten");
  const bool printStages = args.takeFlag("--stages");
  if (!args.takeLong("--frames", frameLimit, 1, 100000000, error) || !args.takeString("--ffmpeg", ffmpeg, error) ||
      !args.expectPositional(2, error)) {
    std::fprintf(stderr, "ostrel export: %s\n", error.c_str());
    return printUsage(kUsage, stderr, 2);
  }
  const std::string scenePath = args.positional(0), outPath = args.positional(1);
  Scene scene;
  if (!loadScene(scenePath, scene, error) || !checkOutputPath(outPath, error) ||
      !checkOutputsAreNotInputs({outPath, encoderLogPath(outPath)}, sceneInputs(scenePath, scene), error)) {
    std::fprintf(stderr, "ostrel export: %s\n", error.c_str());
    return 1;
  }
  if (const std::string warning = stretchWarning(scene); !warning.empty())
    std::fprintf(stderr, "ostrel export: warning: %s\n", warning.c_str());
  // The encoder program is asked about the codec while the source is
  // probed and the export prepared; its answer is reported first, as if it
  // had been asked first.
  EncoderCheck encoderCheck(ffmpeg, scene.videoCodec);
  // Set once the encoder runs: a refusal then ends it and takes back the
  // output and the log it started.
  bool encoderRunning = false;
  std::string logPath;
  std::optional<PartialOutput> partial;
  auto refuse = [&](const std::string& message) {
    std::string codecError;
    const bool codecKnown = encoderCheck.passed(codecError);
    if (encoderRunning) {
      StopEncoder();
      partial->remove();
      std::error_code ec;
      std::filesystem::remove(logPath, ec);
    }
    std::fprintf(stderr, "ostrel export: %s\n", codecKnown ? message.c_str() : codecError.c_str());
    return 1;
  };

  // Learn the source size, then give the video its own upload slot of that
  // size and open the file again bound to the slot's memory.
  MediaFile probe;
  if (!probe.open(scene.source, 1, -1, error)) return refuse(error);
  const VideoInfo source = probe.info();
  const UprightPicture picture = uprightPicture(probe);
  probe.close();
  if (source.width <= 0 || source.height <= 0) return refuse(scene.source + ": the video has no usable size");
  if (!checkSceneRange(scene, source.frameCount, error)) return refuse(error);
  // Frame numbers count at the source's average rate; the output runs at it
  // too unless the scene names a rate.
  const double sourceFps = source.fps > 0 ? source.fps : 25;
  const double fps = scene.outputFps > 0 ? scene.outputFps : sourceFps;
  int64_t outFrame = scene.outFrame >= 0 ? scene.outFrame : source.frameCount;
  int64_t total = outputFrameCount(std::max<int64_t>(0, outFrame - scene.inFrame), sourceFps, fps);
  if (frameLimit > 0) total = std::min<int64_t>(total, frameLimit);
  if (total <= 0)
    return refuse("the scene's range holds no frame (source has " + std::to_string(source.frameCount) + ")");

  // The engine, the second open, the layers and the first frame are made
  // while the encoder program is still being asked about the codec (its
  // answer takes as long as all of them).
  RenderSession session;
  if (InitRenderEngine() < 0) return refuse("the render engine cannot start");
  const bool withSound = scene.audio && source.hasAudio;
  const bool yuv = scene.pixelFormat == "yuv420p";
  const OutputColour colour = outputColour(scene.outputWidth, scene.outputHeight);
  // Starts the encoder program, with its log; the sound's cut begins at
  // `startSeconds`. False when it cannot be started.
  auto startEncoder = [&](double startSeconds) {
    char rate[32], start[32], length[32], size[32];
    if (scene.outputFps > 0 || source.rateNum <= 0 || source.rateDen <= 0)
      std::snprintf(rate, sizeof rate, "%.6f", fps);
    else
      std::snprintf(rate, sizeof rate, "%d/%d", source.rateNum, source.rateDen);
    std::snprintf(start, sizeof start, "%.6f", startSeconds);
    std::snprintf(length, sizeof length, "%.6f", total / fps);
    std::snprintf(size, sizeof size, "%dx%d", scene.outputWidth, scene.outputHeight);
    // 4:2:0 frames are converted here, on the compositor's band workers,
    // with the matrix the stream's tags name: 2.7 times fewer bytes through
    // the pipe than BGRA, and the program's one main thread, which reads the
    // pipe and feeds the encoder, converts nothing.
    std::vector<std::string> command = {ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                        "-f", "rawvideo", "-pix_fmt", yuv ? "yuv420p" : "bgra",
                                        "-s", size, "-r", rate, "-i", "-"};
    // A source without sound gives an export without an audio track.
    if (withSound) {
      // -seek_timestamp: -ss is a time on the file's own time line (the
      // frame readers' seconds), not an offset from the file's start.
      command.insert(command.end(), {"-seek_timestamp", "1", "-ss", start, "-t", length, "-i", scene.source,
                                     "-map", "0:v", "-map", "1:a?", "-c:a", "aac", "-b:a", "160k"});
    }
    command.insert(command.end(), {"-c:v", scene.videoCodec});
    if (yuv) {
      command.insert(command.end(), {"-pix_fmt", "yuv420p"});
      command.insert(command.end(), colour.tags.begin(), colour.tags.end());
    }
    if (scene.videoCodec == "libx264") command.insert(command.end(), {"-crf", std::to_string(scene.crf)});
    if (!scene.format.empty()) command.insert(command.end(), {"-f", scene.format});
    command.insert(command.end(), {"-t", length, outPath});
    logPath = encoderLogPath(outPath);
    std::error_code ec;  // an old log that cannot go is truncated instead
    std::filesystem::remove(logPath, ec);
    SetLogPath(logPath.c_str());
    partial.emplace(outPath);
    // The ffmpeg program reads its input with read(), so the frames can go
    // into the pipe by reference: it then reads them about twice as fast.
    // Another program given with --ffmpeg (a wrapper, say) might pass its
    // input on by splice and see later frames: it gets copies.
    SetEncoderPipeSplicing(std::filesystem::path(ffmpeg).filename() == "ffmpeg" ? 1 : 0);
    encoderRunning = StartEncoderWithFormat(joinCommandLine(command).c_str(), scene.outputWidth,
                                            scene.outputHeight, scene.fitMode,
                                            yuv ? colour.pipeFormat : OSTREL_ENCODER_BGRA) == 0;
    return encoderRunning;
  };
  // Without sound the command needs nothing of the first frame, so the
  // program starts now, beside the codec check and the set-up below, and
  // its own start (0.1 s of loading its libraries) costs nothing; if the
  // check then fails, it has failed too. Not where a file lies at the
  // output: the program may overwrite it as soon as it runs, so it starts
  // only once nothing else can fail.
  std::error_code outputError;
  if (!withSound && !std::filesystem::is_regular_file(outPath, outputError) && !startEncoder(0)) {
    SetLogPath(nullptr);
    std::filesystem::remove(logPath, outputError);
    return refuse("cannot start the encoder '" + ffmpeg + "'");
  }
  // The source is opened and its first frame decoded on the reader's
  // thread while the layers are prepared and the still ones flattened: the
  // reader writes only the slot's memory, which nothing else touches before
  // the first upload.
  if (InitBuf(source.width, source.height, 1) != 1) return refuse("cannot make the upload slot");
  void* slotPixels = GetVramPtr(kVideoSlot);
  SetGlobalVideoTargetPointer(kVideoSlot, slotPixels, source.width, source.height);
  MediaFile media;
  // On the library's decoder threads (half the cores): with the frames
  // handed on without copies the decoder is what the composition waits for
  // (on 15 cores scene 1 of bench_host_export took 0.55-0.57 s with 7 or 10
  // threads, 0.62-0.63 s with 4).
  if (!media.open(scene.source, 1, kVideoSlot, error)) return refuse(error);
  FrameReader reader(media.get(), scene.inFrame);
  SceneComposer composer;
  if (!composer.prepare(scene, picture, fps, error) || (flatten && !composer.flattenStaticLayers(error)))
    return refuse(error);
  if (int32_t rc = InitExportCanvas(scene.canvasWidth, scene.canvasHeight, scene.outputWidth, scene.outputHeight);
      rc != 0)
    return refuse("cannot make the export canvas (step " + std::to_string(rc) + ")");

  // The first source frame's time starts the output clock, the picture's and
  // the sound's alike.
  if (!reader.waitForFrame())
    return refuse("the source has no frame at the in point " + std::to_string(scene.inFrame));
  ExportTiming timing(reader.seconds(), fps, 1.0 / sourceFps);
  // At the source's counting rate output frame k is source frame in + k.
  timing.useFrameTimes([context = media.get(), in = scene.inFrame](int64_t k) {
    double seconds = 0;
    GetFrameTime(context, in + k, &seconds);
    return seconds;
  });
  if (!encoderCheck.passed(error)) return refuse(error);
  if (!encoderRunning && !startEncoder(timing.startSeconds()))
    return refuse("cannot start the encoder '" + ffmpeg + "'");

  ProgressBar progress("export", total, "frames");
  const Color& bg = scene.background;
  int64_t written = 0;
  ExportStages stages;
  EncoderLog encoderLog(logPath);
  bool encoderStopped = false, handOverFailed = false, slotLost = false;
  {
    // The first source frame is in the slot; later ones are handed to the
    // slot's texture when they become due, several in a row when the output
    // skips. The decoder writes whole frames, so the slot's memory and the
    // texture's change places instead of being copied, and the reader goes
    // on in the memory the texture gave up.
    bool sourceLeft = true;
    double shown = timing.startSeconds();
    std::optional<double> waiting;  // the time of the read frame not yet due
    auto handOver = [&] {
      void* next = SwapSlotMemory(kVideoSlot);
      if (next) reader.readNext(next);
      stages.mark(ExportStages::Upload);
      return next != nullptr;
    };
    stages.restart();
    slotLost = !handOver();
    while (!slotLost && written < total) {
      while (sourceLeft) {
        if (!waiting) {
          // Reading on in parallel with the composition unless the next
          // frame may be needed now.
          if (!timing.nextMayBeDue(shown, written)) break;
          sourceLeft = reader.waitForFrame();
          stages.mark(ExportStages::Decode);
          if (!sourceLeft) break;
          waiting = reader.seconds();
        }
        if (!timing.dueBy(*waiting, written)) break;
        timing.noteSource(shown, *waiting);
        shown = *waiting;
        waiting.reset();
        if (!handOver()) {
          slotLost = true;
          break;
        }
      }
      if (slotLost) break;
      if (!sourceLeft && !timing.lastCovers(shown, written)) break;
      BeginFrame(bg[0], bg[1], bg[2], bg[3]);
      composer.drawLayers(written);
      EndFrame();
      stages.mark(ExportStages::Compose);
      const int32_t submitted = SubmitFrame();
      stages.mark(ExportStages::Submit);
      if (submitted != 0) {
        std::fprintf(stderr, "\nostrel export: a frame could not be handed to the encoder\n");
        handOverFailed = true;
        break;
      }
      ++written;
      // An encoder that has exited takes no more frames: stop rendering.
      if (encoderLog.encoderStopped()) {
        encoderStopped = true;
        break;
      }
      progress.update(written);
    }
  }
  progress.finish();
  StopEncoder();
  if (slotLost) {
    std::fprintf(stderr, "ostrel export: the upload slot could not take a frame%s\n",
                 partial->remove() ? "; partial output removed" : "");
    return 1;
  }
  if (printStages) stages.print(stdout, written);

  std::error_code ec;
  // A null muxer writes nothing; only a real file can be checked for content.
  const bool produced = scene.format == "null" || (std::filesystem::file_size(outPath, ec) > 0 && !ec);
  if (encoderStopped || handOverFailed || encoderLog.encoderStopped() || !produced || written == 0) {
    std::fprintf(stderr, "ostrel export: the encoder %s after %lld of %lld frames",
                 encoderStopped ? "stopped" : "failed", static_cast<long long>(written),
                 static_cast<long long>(total));
    const std::string lines = encoderLog.encoderLines(kEncoderLinesShown);
    if (lines.empty()) std::fprintf(stderr, " without a message\n");
    else std::fprintf(stderr, ":\n%s", lines.c_str());
    const bool removed = partial->remove();
    std::fprintf(stderr, "ostrel export: %sencoder log kept in %s\n",
                 removed ? "partial output removed; " : "", logPath.c_str());
    return 1;
  }
  if (written < total && reader.endResult() != 2) {
    // Not the source's end: a frame could not be read or converted.
    std::fprintf(stderr, "ostrel export: reading the source failed after %lld of %lld frames (code %d)%s\n",
                 static_cast<long long>(written), static_cast<long long>(total), reader.endResult(),
                 partial->remove() ? "; partial output removed" : "");
    return 1;
  }
  if (written < total)
    std::fprintf(stderr, "ostrel export: the source ended early, after %lld of %lld frames (its last frame at %.3f s)\n",
                 static_cast<long long>(written), static_cast<long long>(total), reader.seconds());
  std::filesystem::remove(logPath, ec);
  std::printf("%s: %lld frames, %dx%d\n", outPath.c_str(), static_cast<long long>(written), scene.outputWidth,
              scene.outputHeight);
  return 0;
}

}  // namespace ostrel::host
