// HDR pictures for an SDR output. The library's outputs (BGRA frame
// targets, 4:2:0 planes, thumbnails, playback, proxies) are SDR BT.709, as
// the render library composes them. A picture whose transfer is HLG (ARIB
// STD-B67, what phones record by default) or PQ (SMPTE ST 2084, HDR10) is
// tone-mapped to that before any conversion, with FFmpeg's zscale (zimg)
// and tonemap filters:
//
//   zscale=t=linear:npl=100, format=gbrpf32le, zscale=p=bt709,
//   tonemap=hable:desat=0, zscale=t=bt709:m=bt709:r=tv, format=yuv420p
//
// into linear light with SDR white at 100 nits, the BT.2020 primaries
// converted to BT.709 there, the Hable curve (highlights rolled off, colours
// kept saturated), then BT.709 4:2:0 in limited range: the mapped picture is
// an ordinary SDR HD picture, which every path converts as it converts one.
// Untagged primaries and matrix of an HDR picture are taken as BT.2020's.
// Pictures with any other transfer are not touched: SDR sources keep their
// path and their bytes.
#pragma once

#include <memory>

#include "context/colour_tags.h"
#include "context/ffmpeg_ptr.h"

extern "C" {
#include <libavfilter/avfilter.h>
}

namespace ostrel::media {

// True for the transfers that are tone-mapped: HLG and PQ.
bool isHdrTransfer(int transfer);

struct FilterGraphFreer {
  void operator()(AVFilterGraph* p) const { avfilter_graph_free(&p); }
};
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFreer>;

// One thread's mapper (or one guarded by its owner's lock), remade when the
// source's format, size or colour description changes.
class ToneMapper {
 public:
  // `frame` itself when its transfer is not HDR. Otherwise the mapped
  // picture, owned by the mapper and valid until its next call (pixels and
  // colour tags only: times and the rest stay with `frame`); `frame` itself
  // when the mapping cannot be set up or fails.
  const AVFrame& sdr(const AVFrame& frame);

 private:
  bool build(const AVFrame& frame);

  FilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  FramePtr in_, out_;
  // What the graph was built for.
  int format_ = -1, width_ = 0, height_ = 0;
  ColourTags tags_;
  bool failed_ = false;  // the graph could not be built for this source
};

}  // namespace ostrel::media
