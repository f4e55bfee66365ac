// ostrel export SCENE.json OUT.mp4: the main job. The command line read
// into a plan and the export's options, run by the timeline library's
// export pipeline (timeline/export/export_run.h), and its outcome said:
// the progress bar, the warnings, a failure's reason and what was removed,
// the stages and the summary line. SIGINT and SIGTERM cancel the export,
// which then removes what it wrote.
#include <csignal>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "cli/args.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "commands/commands.h"
#include "export/export_checks.h"
#include "export/export_plan.h"
#include "export/export_run.h"

namespace ostrel::host {
namespace {

constexpr const char* kUsage =
    "usage: ostrel export SCENE.json OUT.mp4 [--frames N] [--encoder-program PROGRAM] [--no-flatten] [--through-canvas]\n"
    "                     [--stages]\n"
    "  Composes the scene and encodes it (H.264 + AAC by default) in this process.\n"
    "  --frames N   stop after N output frames\n"
    "  --encoder-program P  encode with the program P (ffmpeg) behind a pipe instead\n"
    "  --no-flatten draw still layers anew on every frame instead of once\n"
    "  --through-canvas  draw the video on the canvas even where it fills it one to one\n"
    "               (by default the layers are then laid over the decoded picture itself)\n"
    "  --stages     print where each frame's time goes (decode, upload, compose, submit),\n"
    "               and on a timeline the wait for the reader at each cut\n"
    "The scene format is described in the README; examples/demo.json is a full example,\n"
    "examples/timeline.json one of many clips on tracks.\n";

// Says how the export ended; the exit status.
int sayResult(const ExportPlan& plan, const ExportRunResult& result) {
  const std::string kept = result.outputKept ? ", " + plan.outPath + " is as it was" : "";
  if (result.status == ExportRunResult::Status::Cancelled) {
    const int signal = interruptSignal();
    if (result.beforeOutput) return interruptedStatus(signal);
    endProgressLine();
    std::fprintf(stderr, "ostrel export: interrupted (%s); the partial output was removed%s\n",
                 signal == SIGINT ? "SIGINT" : "SIGTERM", kept.c_str());
    return interruptedStatus(signal);
  }
  if (result.status == ExportRunResult::Status::Failed) {
    endProgressLine();
    std::fprintf(stderr, "ostrel export: %s\n", result.message.c_str());
    if (result.removed) std::fprintf(stderr, "ostrel export: the partial output was removed%s\n", kept.c_str());
    return 1;
  }
  if (result.stages) result.stages->print(stdout, result.written);
  if (!result.endedEarly.empty()) std::fprintf(stderr, "ostrel export: %s\n", result.endedEarly.c_str());
  if (plan.pass != 1 && !result.summary.empty())
    std::printf("%s: %lld frames, %dx%d%s\n", plan.outPath.c_str(), static_cast<long long>(result.written),
                plan.scene.outputWidth, plan.scene.outputHeight, result.summary.c_str());
  return 0;
}

// The export command; `partial` is set to the file the encoder writes once
// it is known, for runExport to remove what an exception left there (a
// staged temporary file is removed by its StagedOutput on the way out).
int exportCommand(int argc, char** argv, std::optional<PartialOutput>& partial) {
  Args args(argc, argv);
  if (args.wantsHelp()) return printUsage(kUsage, stdout, 0);
  long frameLimit = -1;
  std::string error;
  ExportRunOptions options;
  options.flatten = !args.takeFlag("--no-flatten");
  options.throughCanvas = args.takeFlag("--through-canvas");
  options.stages = args.takeFlag("--stages");
  if (!args.takeLong("--frames", frameLimit, 1, 100000000, error) ||
      !args.takeString("--encoder-program", options.encoderProgram, error) || !args.expectPositional(2, error)) {
    std::fprintf(stderr, "ostrel export: %s\n", error.c_str());
    return printUsage(kUsage, stderr, 2);
  }
  ExportPlan plan;
  if (!planExport(args.positional(0), args.positional(1), frameLimit, plan, error)) {
    std::fprintf(stderr, "ostrel export: %s\n", error.c_str());
    return 1;
  }
  if (plan.scene.passes == 2 && !options.encoderProgram.empty()) {
    std::fprintf(stderr, "ostrel export: two passes are written by this process's writer, not --encoder-program\n");
    return 2;
  }
  if (plan.scene.timeline && !options.encoderProgram.empty()) {
    if (interruptSignal() != 0) return interruptedStatus(interruptSignal());
    std::fprintf(stderr, "ostrel export: a scene of tracks is written by this process's writer; --encoder-program cannot take its mix\n");
    return 2;
  }
  std::optional<ProgressBar> progress;
  ExportReport report;
  report.progress = [&](int64_t done, int64_t total) {
    if (!progress) progress.emplace("export", total, "frames");
    progress->update(done);
  };
  // A bar for each pass, finished when its frames are done.
  report.progressDone = [&] {
    if (!progress) progress.emplace("export", plan.total, "frames");
    progress->finish();
    progress.reset();
  };
  report.warning = [](const std::string& text) { std::fprintf(stderr, "ostrel export: warning: %s\n", text.c_str()); };
  report.cancelled = [] { return interruptSignal() != 0; };
  ExportRunResult result;
  runPlannedExport(plan, options, report, result, partial);
  return sayResult(plan, result);
}

}  // namespace

int runExport(int argc, char** argv) {
  // An exception that ends an export (memory that ran out, a fault of ours)
  // fails it as any other failure does, once the output is closed: said, and
  // what it wrote removed. It never ends the process with an abort.
  // From the start: a signal while the scene's files are probed stops the
  // export before its output is made.
  const InterruptWatch watch;
  std::optional<PartialOutput> partial;
  std::string failure;
  try {
    return exportCommand(argc, argv, partial);
  } catch (const std::bad_alloc&) {
    failure = "out of memory";
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::fprintf(stderr, "ostrel export: the export stopped: %s\n", failure.c_str());
  if (partial && partial->remove())
    std::fprintf(stderr, "ostrel export: the partial output %s was removed\n", partial->path().c_str());
  return 1;
}

}  // namespace ostrel::host
