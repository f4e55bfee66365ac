// The export's pipeline: a planned scene (export_plan.h) composed frame by
// frame and written, staged beside its output and checked by reading it
// back before it takes the output's name. One loop for a scene of one
// source (its pictures timed by export_timing.h, its sound opened by the
// writer or an encoder program) and one for a scene of tracks (the
// timeline renderer and the mix). Nothing here prints: progress, warnings
// and the cancel check go through ExportReport, the outcome comes back as
// an ExportRunResult for the caller to say.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/export_checks.h"
#include "export/export_plan.h"
#include "graph/export_stages.h"
#include "mix/mixer.h"

namespace ostrel::host {

// The pieces and options of a timeline's mix as the export mixes it: below
// the scene's true-peak ceiling, normalised to its loudness when it names
// one (the whole mix measured first, and again through the limiter until it
// comes near). False with `error` when a sound cannot be read.
bool planMix(const ExportPlan& plan, std::vector<SoundPiece>& pieces, MixOptions& options, std::string& error);

// What the command line may ask of an export beyond its scene; the
// defaults are the export's own.
struct ExportRunOptions {
  // Encode with this program behind a pipe instead of the writer in this
  // process (a scene of one source in one pass only).
  std::string encoderProgram;
  bool flatten = true;         // draw still layers once, not on every frame
  bool throughCanvas = false;  // never lay layers over the decoded picture
  bool stages = false;         // time the stages (ExportRunResult::stages)
};

// Called on the thread that runs the export; each may be empty.
struct ExportReport {
  std::function<void(int64_t done, int64_t total)> progress;
  // The frame loop ended (after the last frame, not when it was stopped).
  std::function<void()> progressDone;
  // A note for the user that does not fail the export.
  std::function<void(const std::string&)> warning;
  // True once the export is to stop; asked before every frame and before
  // the output takes its name.
  std::function<bool()> cancelled;
};

struct ExportRunResult {
  enum class Status {
    Written,    // the file is checked and at the output's name
    Failed,     // message says why
    Cancelled,  // ExportReport::cancelled said stop
  };
  Status status = Status::Failed;
  std::string message;      // a failure's reason
  bool removed = false;     // what the failed export wrote was removed
  bool outputKept = false;  // a file at the output's name was there before, and is as it was
  // Cancelled before anything was made (nothing to remove).
  bool beforeOutput = false;
  int64_t written = 0;  // frames written
  // The summary after "OUT: N frames, WxH" (writtenSummary, and the written
  // sound's loudness for a mix); empty for the first of two passes.
  std::string summary;
  // A source that ended before the scene's range: its note.
  std::string endedEarly;
  std::optional<ExportStages> stages;  // with ExportRunOptions::stages
};

// Runs the export `plan` describes (both passes of "passes": 2). `partial`
// is set to the file the encoder writes once it is known, for the caller to
// remove what an exception left there. The render library's engine is
// started for the export and released after it.
void runPlannedExport(ExportPlan& plan, const ExportRunOptions& options, const ExportReport& report,
                      ExportRunResult& result, std::optional<PartialOutput>& partial);

}  // namespace ostrel::host
