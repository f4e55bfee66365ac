// Draws a laid-out timeline frame by frame on the canvas: keeps open, on
// each track, the clips showing now and the next one once it is due within
// kOpenAheadSeconds (a reader per source clip, on its own thread,
// positioned at its in point before its cut; a still decoded on a thread of
// its own), closes each clip's reader (on a thread of its own, beside the
// frames that follow) or still after its last frame, and draws every
// track's shots bottom first. A timeline of hundreds of clips so holds at
// most three clips per track at once, and a few readers closing. Given the export's stage
// clock, it charges the readers' opening and closing and the waits for
// frames to the decode stage, the copies into the slots to the upload stage,
// the drawing to the compose stage, and the wait for a clip's first frame
// at its cut (a clip starting after output frame 0) to that cut.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ostrel/render.h>

#include "graph/export_stages.h"
#include "graph/png_io.h"
#include "graph/clip_reader.h"
#include "model/timeline_frame.h"
#include "model/timeline_layout.h"
#include "graph/timeline_probe.h"

namespace ostrel::host {

class TimelineRenderer {
 public:
  // How long (in the timeline's time) before its first frame a clip is
  // opened. An export runs several times faster than real time: at 140
  // frames/s a second of the timeline goes by in a fifth of a second,
  // about what a 1080p file's opening and seeking take on a busy machine,
  // and the first cut waited up to two frames' time. Three seconds leave
  // enough at little cost: only the next clip of a track is ever opened
  // early, however far ahead, so only its reader's frames are held longer.
  static constexpr double kOpenAheadSeconds = 3.0;
  // How many clips of a track not showing yet are opened early. Each
  // reader ahead holds its decoder and its frames (some 60 MB at 1080p):
  // with three ahead, clips of 3 frames waited a fifth less at their cuts
  // but a timeline of them took 1.26 times the memory of a short one.
  // Clips longer than a reader takes to open and position (some 25 ms) wait
  // for nothing with one.
  static constexpr int kMostAhead = 1;
  // Upload slot 0 stays the scene's own video slot; each source clip
  // showing takes one of the others from its first frame to its last (a
  // clip opened ahead takes none), so at most this many show at once
  // (checkSourcesShowingAtOnce refuses more before anything is rendered).
  static constexpr int32_t kFirstClipSlot = 1;
  static constexpr int kMostSourcesShowing = OSTREL_SLOT_COUNT - kFirstClipSlot;

  ~TimelineRenderer();

  // Makes the upload slots the source clips need (the render engine must
  // be started, with no frame open) and opens the clips of the first frame
  // and the next ones, so that they are read while the rest of the export
  // is set up. The timeline, layout and sources (and `stages`, when given)
  // must outlive the renderer. False with `error` when the slots cannot be
  // made. `firstFrame`: the first frame to be drawn, whose clips are opened.
  bool prepare(const Timeline& timeline, const TimelineLayout& layout, const TimelineSources& sources,
               int canvasWidth, int canvasHeight, std::string& error, ExportStages* stages = nullptr,
               int64_t firstFrame = 0);
  // Draws output frame `frame` into the open frame; frames go forward (one
  // by one, or skipping). False with `error` naming the clip that cannot be shown.
  bool draw(int64_t frame, std::string& error);
  // Clips open now (readers and stills).
  size_t openClips() const { return open_.size(); }
  // Goes to `frame` (earlier or later than the last drawn) as a renderer
  // prepared there would: the clips due there are read from it, the
  // readers of source clips already open restarted there instead of their
  // files opened again.
  void restartAt(int64_t frame);

 private:
  using ClipId = std::pair<size_t, size_t>;  // track, clip
  struct OpenClip {
    std::unique_ptr<ClipReader> reader;  // source clips
    std::future<std::pair<bool, std::string>> decoding;  // stills: until decoded
    BgraImage still;
    int32_t slot = -1;
    int32_t key = 0;
    // The reader's frame the slot's texture holds now: a frame shown again
    // (a source slower than the output) is not uploaded again.
    const uint8_t* uploadedPixels = nullptr;
    double uploadedSeconds = 0;
    // The source frame its reader started from, past the in point when the
    // clip was opened on a frame it already shows (drawing went there
    // straight).
    int64_t firstFrame = 0;
  };
  void openDue(int64_t frame);
  void openClip(const ClipId& id, int64_t frame);
  void closeClip(const ClipId& id);
  void closeReader(std::unique_ptr<ClipReader> reader);
  static constexpr size_t kMostClosing = 4;
  bool drawShot(const ClipId& id, const ClipShot& shot, std::string& error);
  // Charges the time since the last mark to `stage`; at a clip's first
  // frame after output frame 0, a wait for a reader or a still, to its cut.
  void mark(ExportStages::Stage stage, bool waitAtCut = false);

  const Timeline* timeline_ = nullptr;
  const TimelineLayout* layout_ = nullptr;
  const TimelineSources* sources_ = nullptr;
  ExportStages* stages_ = nullptr;
  int canvasWidth_ = 0, canvasHeight_ = 0;
  int64_t openAhead_ = 0;  // output frames
  int slotWidth_ = 0, slotHeight_ = 0;
  std::vector<int32_t> freeSlots_;
  std::vector<int32_t> allSlots_;  // freeSlots_ as prepared
  std::map<ClipId, std::unique_ptr<ClipReader>> spare_;  // readers restartAt may take up again
  std::map<ClipId, OpenClip> open_;
  std::map<ClipId, int32_t> keys_;  // a render cache key per picture clip
  std::vector<std::future<void>> closing_;  // readers closing on threads of their own
};

}  // namespace ostrel::host
