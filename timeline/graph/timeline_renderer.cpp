#include "graph/timeline_renderer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <ostrel/render.h>

#include "io/freed_memory.h"
#include "graph/clip_drawing.h"
#include "graph/still_image.h"

namespace ostrel::host {
namespace {

// Keys of the clips' bitmaps in the render cache, above the scene layers'.
constexpr int32_t kFirstClipKey = 500000;

// A clip opened on a frame it already shows is read from this many frames
// before the one its number is due at.
constexpr int64_t kReadBeforeDue = 3;

// A frame smaller than its slot is drawn from the slot's top left corner,
// and the drawing's filter at its right and bottom edges also takes the
// column and the row just past it: these repeat the frame's last column and
// row, as at the texture's own edges, instead of holding what an earlier
// clip left there (which made such a frame's edge depend on the clips
// before it).
void padSlotEdges(uint8_t* slot, size_t pitch, int width, int height, int slotWidth, int slotHeight) {
  if (width < slotWidth)
    for (int y = 0; y < height; ++y) std::memcpy(slot + y * pitch + size_t(width) * 4, slot + y * pitch + size_t(width - 1) * 4, 4);
  if (height < slotHeight) {
    const size_t row = size_t(std::min(width + 1, slotWidth)) * 4;
    std::memcpy(slot + size_t(height) * pitch, slot + size_t(height - 1) * pitch, row);
  }
}

}  // namespace

TimelineRenderer::~TimelineRenderer() {
  // Stills still decoding are waited for before their images go.
  for (auto& [id, clip] : open_)
    if (clip.decoding.valid()) clip.decoding.wait();
  for (std::future<void>& closing : closing_) closing.wait();
}

void TimelineRenderer::closeReader(std::unique_ptr<ClipReader> reader) {
  // Closes that are done are let go; past kMostClosing the oldest is waited
  // for, so that readers ending faster than they close do not pile up.
  closing_.erase(std::remove_if(closing_.begin(), closing_.end(),
                                [](const std::future<void>& f) {
                                  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
                                }),
                 closing_.end());
  if (closing_.size() >= kMostClosing) {
    closing_.front().wait();
    closing_.erase(closing_.begin());
  }
  // What the reader's decoder freed goes back to the system once it is
  // closed, so that a long timeline holds no more than the clips open.
  closing_.push_back(std::async(std::launch::async, [r = std::move(reader)]() mutable {
    r.reset();
    handBackFreedMemory();
  }));
}

bool TimelineRenderer::prepare(const Timeline& timeline, const TimelineLayout& layout, const TimelineSources& sources,
                               int canvasWidth, int canvasHeight, std::string& error, ExportStages* stages,
                               int64_t firstFrame) {
  stages_ = stages;
  timeline_ = &timeline;
  layout_ = &layout;
  sources_ = &sources;
  canvasWidth_ = canvasWidth;
  canvasHeight_ = canvasHeight;
  openAhead_ = roundNearest(multiply(layout.outputRate, rationalFromDecimal(kOpenAheadSeconds)));
  // Slots for the source clips ever open at once (those showing and the
  // next of each track), each as large as the largest of them.
  int32_t key = kFirstClipKey;
  int most = 0;
  for (size_t t = 0; t < timeline.tracks.size(); ++t) {
    for (size_t c = 0; c < timeline.tracks[t].clips.size(); ++c) {
      const Clip& clip = timeline.tracks[t].clips[c];
      if (clip.kind == Clip::Kind::Source || clip.kind == Clip::Kind::Image) keys_[{t, c}] = key++;
      if (clip.kind != Clip::Kind::Source) continue;
      const UprightPicture& p = sources.pictures.at({t, c});
      slotWidth_ = std::max(slotWidth_, p.storedWidth);
      slotHeight_ = std::max(slotHeight_, p.storedHeight);
    }
    // Showing: one, two in a transition; opened ahead: the next.
    const int sourceClips = static_cast<int>(std::count_if(timeline.tracks[t].clips.begin(), timeline.tracks[t].clips.end(),
                                                           [](const Clip& c) { return c.kind == Clip::Kind::Source; }));
    most += std::min(sourceClips, 3);
  }
  if (most == 0) return true;
  const int32_t count = std::min<int32_t>(OSTREL_SLOT_COUNT, kFirstClipSlot + most);
  if (InitBuf(slotWidth_, slotHeight_, count) != count) {
    error = "cannot make the upload slots for the clips";
    return false;
  }
  for (int32_t s = count - 1; s >= kFirstClipSlot; --s) freeSlots_.push_back(s);
  allSlots_ = freeSlots_;
  openDue(firstFrame);
  return true;
}

void TimelineRenderer::restartAt(int64_t frame) {
  for (auto& [id, open] : open_) {
    if (open.decoding.valid()) open.decoding.wait();
    if (open.reader) spare_[id] = std::move(open.reader);
  }
  open_.clear();
  freeSlots_ = allSlots_;
  openDue(frame);
  for (auto& [id, reader] : spare_) closeReader(std::move(reader));
  spare_.clear();
}

void TimelineRenderer::mark(ExportStages::Stage stage, bool waitAtCut) {
  if (!stages_) return;
  if (waitAtCut) stages_->markCut();
  else stages_->mark(stage);
}

void TimelineRenderer::openDue(int64_t frame) {
  for (size_t t = 0; t < timeline_->tracks.size(); ++t) {
    const std::vector<Clip>& clips = timeline_->tracks[t].clips;
    int ahead = 0;  // clips not showing yet opened early, at most kMostAhead
    for (size_t c = 0; c < clips.size(); ++c) {
      const ClipSpan& span = layout_->spans[t][c];
      const ClipId id{t, c};
      if (frame >= span.end) {
        closeClip(id);
        continue;
      }
      if (frame < span.start - openAhead_) break;  // clips of a track start in order
      const bool showing = frame >= span.start;
      if (!showing && ahead == kMostAhead) break;
      if (!showing && clips[c].kind != Clip::Kind::Gap) ++ahead;
      if (!open_.count(id)) openClip(id, frame);
    }
  }
}

void TimelineRenderer::closeClip(const ClipId& id) {
  auto it = open_.find(id);
  if (it == open_.end()) return;
  if (it->second.slot >= 0) freeSlots_.push_back(it->second.slot);
  if (it->second.decoding.valid()) it->second.decoding.wait();
  // A reader's close (its thread joined, the decoder's threads ended, the
  // file closed) takes tens of milliseconds: it happens beside the frames
  // that follow, not on the cut's. The reader writes only its own buffers,
  // so the slot is free at once.
  if (it->second.reader) closeReader(std::move(it->second.reader));
  const bool still = timeline_->tracks[id.first].clips[id.second].kind == Clip::Kind::Image;
  open_.erase(it);
  if (!still) return;
  // The render cache has no removal by key: a still's bitmap goes with
  // everything else, and what still shows is read again once.
  ClearCache();
  handBackFreedMemory();
}

void TimelineRenderer::openClip(const ClipId& id, int64_t frame) {
  const Clip& clip = timeline_->tracks[id.first].clips[id.second];
  if (clip.kind == Clip::Kind::Source) {
    OpenClip& open = open_[id];
    open.key = keys_.at(id);
    const UprightPicture& picture = sources_->pictures.at(id);
    open.firstFrame = clip.inFrame;
    if (frame > layout_->spans[id.first][id.second].start) {
      // Opened on a frame it already shows: read from a few frames before
      // the one due (by the source's counting rate) rather than from the in
      // point. drawShot reads from the in point after all when the source's
      // frames come later than their numbers say.
      const std::vector<TrackShot> tracks = shotsAt(*timeline_, *layout_, frame);
      for (const ClipShot& shot : tracks[id.first].shots) {
        if (shot.clip != id.second) continue;
        const Rational dueBefore = add(shot.sourceSeconds, divide(shot.sourceSpacing, Rational{2, 1}));
        const int64_t due = floorOf(multiply(subtract(dueBefore, clip.timing.startSeconds), clip.timing.frameRate));
        open.firstFrame = std::clamp<int64_t>(due - kReadBeforeDue, clip.inFrame, std::max(clip.inFrame, clip.outFrame - 1));
      }
    }
    if (auto spare = spare_.find(id); spare != spare_.end()) {
      std::unique_ptr<ClipReader> reader = std::move(spare->second);
      spare_.erase(spare);
      if (reader->restart(open.firstFrame)) {
        open.reader = std::move(reader);
        return;
      }
      closeReader(std::move(reader));
    }
    open.reader = std::make_unique<ClipReader>(clip.path, open.firstFrame, picture.storedWidth, picture.storedHeight,
                                               clip.outFrame);
  } else if (clip.kind == Clip::Kind::Image) {
    OpenClip& open = open_[id];
    open.key = keys_.at(id);
    BgraImage* image = &open.still;
    open.decoding = std::async(std::launch::async, [path = clip.path, image] {
      std::string error;
      const bool ok = loadStill(path, *image, error);
      return std::make_pair(ok, error);
    });
  }
}

bool TimelineRenderer::drawShot(const ClipId& id, const ClipShot& shot, std::string& error) {
  const Clip& clip = timeline_->tracks[id.first].clips[id.second];
  ClipPicture picture;
  if (clip.kind == Clip::Kind::Color) {
    drawClipShot(clip, shot, picture, canvasWidth_, canvasHeight_);
    return true;
  }
  auto it = open_.find(id);
  if (it == open_.end()) {
    error = clip.where + ": it is not open";
    return false;
  }
  OpenClip& open = it->second;
  if (clip.kind == Clip::Kind::Source && open.slot < 0) {
    // A clip takes its slot when it first shows: those opened ahead need
    // none.
    if (freeSlots_.empty()) {
      error = clip.where + ": no upload slot was free for it";
      return false;
    }
    open.slot = freeSlots_.back();
    freeSlots_.pop_back();
  }
  picture.imageKey = open.key;
  picture.picture = sources_->pictures.at(id);
  const bool atCut = shot.clipFrame == 0 && layout_->spans[id.first][id.second].start > 0;
  mark(ExportStages::Compose);
  if (clip.kind == Clip::Kind::Image) {
    if (open.decoding.valid()) {
      const auto [ok, message] = open.decoding.get();
      mark(ExportStages::Decode, atCut);
      if (!ok) {
        error = clip.where + ": " + message;
        return false;
      }
    }
    picture.kind = ClipPicture::Kind::Image;
    picture.image = &open.still;
  } else {
    const bool clipStart = shot.clipFrame == 0;
    const ClipReader::Frame* frame = open.reader->frameAt(shot.sourceSeconds, shot.sourceSpacing, clipStart, error);
    // Half an output frame of source time past the instant: no picture
    // from there on is the one due.
    const double dueBefore = add(shot.sourceSeconds, divide(shot.sourceSpacing, Rational{2, 1})).toDouble();
    if (frame && open.firstFrame > clip.inFrame && frame->seconds >= dueBefore) {
      // Started past the frame due: from the in point after all.
      const UprightPicture& p = sources_->pictures.at(id);
      closeReader(std::move(open.reader));
      open.firstFrame = clip.inFrame;
      open.reader = std::make_unique<ClipReader>(clip.path, clip.inFrame, p.storedWidth, p.storedHeight, clip.outFrame);
      frame = open.reader->frameAt(shot.sourceSeconds, shot.sourceSpacing, clipStart, error);
    }
    mark(ExportStages::Decode, atCut);
    if (!frame) {
      error = clip.where + ": " + error;
      return false;
    }
    if (frame->pixels != open.uploadedPixels || frame->seconds != open.uploadedSeconds) {
      // The slot's rows are as wide as the widest clip's. Every pixel of
      // the frame is written, and only those are drawn, so the slot's
      // memory and its texture's change places instead of being copied
      // once more.
      auto* slot = static_cast<uint8_t*>(GetVramPtr(open.slot));
      const size_t row = static_cast<size_t>(frame->width) * 4, pitch = static_cast<size_t>(slotWidth_) * 4;
      if (row == pitch) std::memcpy(slot, frame->pixels, row * static_cast<size_t>(frame->height));
      else
        for (int y = 0; y < frame->height; ++y) std::memcpy(slot + y * pitch, frame->pixels + y * row, row);
      padSlotEdges(slot, pitch, frame->width, frame->height, slotWidth_, slotHeight_);
      if (!SwapSlotMemory(open.slot)) {
        error = clip.where + ": the upload slot could not take its frame";
        return false;
      }
      open.uploadedPixels = frame->pixels;
      open.uploadedSeconds = frame->seconds;
    }
    mark(ExportStages::Upload);
    picture.kind = ClipPicture::Kind::Slot;
    picture.slot = open.slot;
  }
  drawClipShot(clip, shot, picture, canvasWidth_, canvasHeight_);
  return true;
}

bool TimelineRenderer::draw(int64_t frame, std::string& error) {
  mark(ExportStages::Compose);
  openDue(frame);
  mark(ExportStages::Decode);
  const std::vector<TrackShot> tracks = shotsAt(*timeline_, *layout_, frame);
  for (size_t t = 0; t < tracks.size(); ++t)
    for (const ClipShot& shot : tracks[t].shots)
      if (!drawShot({t, shot.clip}, shot, error)) return false;
  return true;
}

}  // namespace ostrel::host
