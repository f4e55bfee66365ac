// The export of a source whose video fills the canvas one to one: each
// output frame is the decoded 4:2:0 picture itself with the other layers
// laid over it, so the picture is never turned into BGRA, drawn onto the
// canvas and turned back. The reader decodes into one of three source
// buffers. Still layers are laid into the shown picture's own buffer, which
// goes to the writer as it is; layers drawn anew go on a transparent
// canvas, blended over the picture into one of two output buffers. The
// writer reads either while the next frame is composed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "common/band_workers.h"
#include "common/bgra_to_yuv.h"
#include "graph/compose.h"
#include "export/overlay_blend.h"
#include "scene/scene.h"
#include "graph/upright.h"

namespace ostrel::host {

// True when the scene's bottom layer is the source's video shown whole,
// opaque, unturned and one to one over the whole canvas for all `frames`
// output frames, and no other layer shows the video: then every canvas
// pixel the other layers leave is the source picture's own.
bool videoFillsCanvas(const Scene& scene, const UprightPicture& picture, int64_t frames);

class OverlayFrames {
 public:
  // Buffers for pictures of width x height (even) in the H.273 matrix
  // `matrix` (1 BT.709, else BT.601).
  OverlayFrames(int width, int height, int matrix);
  OverlayFrames(const OverlayFrames&) = delete;
  OverlayFrames& operator=(const OverlayFrames&) = delete;

  // Where the reader writes the first frame.
  void* firstTarget() { return source_[0].data(); }
  // The frame the reader wrote becomes the shown one; returns where the
  // reader writes the next: neither the shown picture nor the one last
  // handed to the writer, which it may still read.
  void* showRead();
  // What the next frame must clear on the canvas: where the last one drew.
  const PixelRect& drawnBefore() const { return drawn_; }

  // Waits until the writer has read every frame handed to it; false when
  // it failed.
  using WaitForWriter = std::function<bool()>;

  // Lays the canvas (premultiplied BGRA at `pitch`, this size) over the
  // shown picture into the next output buffer and returns it (4:2:0 planes
  // back to back, the export writer's layout at pitch = width), or null
  // when the writer failed. The buffer stays as it is until the second
  // compose from now.
  const uint8_t* compose(const uint8_t* canvas, size_t pitch, const WaitForWriter& wait);
  // As compose, laying the flattened still layers `inks` over the picture
  // one after the other, straight from their own pixels and in the
  // picture's own buffer (what lay under them kept aside, for the same
  // picture shown again under other layers): the canvas is neither drawn
  // nor read, and nothing is copied. The same picture under the same inks
  // again is the same buffer.
  const uint8_t* composeStill(const std::vector<SceneComposer::StillInk>& inks, const WaitForWriter& wait);

 private:
  // Gives the shown picture back what lay under the inks laid in its
  // buffer, once the writer has read it; false when the writer failed.
  bool restoreShown(const WaitForWriter& wait);
  // Source buffer `buffer` is written next: when it is the one lent last,
  // waits for the writer to have read it first; false when the writer
  // failed.
  bool takeBack(int buffer, const WaitForWriter& wait);

  int width_, height_;
  const common::YuvCoefficients& coefficients_;
  // The reader's buffers: one being read into, the shown one and the one
  // last handed to the writer (which may be the shown one).
  std::vector<uint8_t> source_[3], out_[2];
  int reading_ = 0, shown_ = -1, nextOut_ = 0;
  // The source buffer last handed to the writer as the frame (-1: an output
  // buffer was, or the writer has been waited for since). The writer reads
  // a lent buffer until the next frame's hand-over or a wait returns, and
  // nothing writes into it before: the reader goes to another buffer, and
  // inks laid into the shown picture, or what they covered given back,
  // wait first (takeBack), whether the picture was lent with inks or as it
  // is.
  int lent_ = -1;
  // Inks laid into the shown picture's buffer, and the samples they
  // covered: rectangles (even corners) of Y, then Cb and Cr, back to back.
  std::vector<SceneComposer::StillInk> laid_;
  std::vector<PixelRect> keptRects_;
  std::vector<uint8_t> kept_;
  // Where the canvas holds ink: the last compose's, kept across still
  // frames, which leave the canvas alone.
  PixelRect drawn_;
  // Runs `blend(first, end)` over the picture's chroma rows in bands.
  template <typename Blend>
  void inBands(const Blend& blend);
  common::BandWorkers workers_;
};

}  // namespace ostrel::host
