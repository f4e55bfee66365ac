#include "context/tone_map.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/usable_cores.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

namespace ostrel::media {
namespace {

// Filter threads of one mapper: zscale and tonemap work in slices (mapping
// a 1080p picture takes about 38 ms on one thread, 12 ms on four; a 4K one
// about 80 ms on one, 47 on four, 30 on eight, where playback at 30 fps has
// 33 ms). Four up to 1080p, eight above, never more than half the cores
// (the decoder's threads need the others); several contexts each have
// their own.
int filterThreads(const AVFrame& frame) {
  const int wanted = int64_t{frame.width} * frame.height > 1920 * 1088 ? 8 : 4;
  return std::clamp(int(common::usableCores() / 2), 1, wanted);
}

// zscale names colours by their ITU-T H.273 code points, as FFmpeg does,
// and its ranges as 0 limited, 1 full.
int zscaleRange(AVColorRange range) { return range == AVCOL_RANGE_JPEG ? 1 : 0; }

bool sameTags(const ColourTags& a, const ColourTags& b) {
  return a.primaries == b.primaries && a.transfer == b.transfer && a.matrix == b.matrix && a.range == b.range;
}

}  // namespace

bool isHdrTransfer(int transfer) { return transfer == AVCOL_TRC_ARIB_STD_B67 || transfer == AVCOL_TRC_SMPTE2084; }

bool ToneMapper::build(const AVFrame& frame) {
  graph_.reset();
  source_ = sink_ = nullptr;
  format_ = frame.format, width_ = frame.width, height_ = frame.height;
  tags_ = readColourTags(frame);
  failed_ = true;
  if (!in_) in_.reset(av_frame_alloc());
  if (!out_) out_.reset(av_frame_alloc());
  graph_.reset(avfilter_graph_alloc());
  if (!in_ || !out_ || !graph_) return false;
  graph_->nb_threads = filterThreads(frame);

  char args[160];
  const AVRational aspect = frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : AVRational{1, 1};
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/1:pixel_aspect=%d/%d", frame.width,
                frame.height, frame.format, aspect.num, aspect.den);
  if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args, nullptr, graph_.get()) < 0 ||
      avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                   graph_.get()) < 0) {
    return false;
  }
  // The source's description is stated rather than left to the frame's
  // tags, so that untagged primaries and matrix read as BT.2020's.
  const int primaries = tags_.primaries == AVCOL_PRI_UNSPECIFIED ? AVCOL_PRI_BT2020 : tags_.primaries;
  const int matrix = tags_.matrix == AVCOL_SPC_UNSPECIFIED ? AVCOL_SPC_BT2020_NCL : tags_.matrix;
  char chain[512];
  std::snprintf(chain, sizeof chain,
                "zscale=tin=%d:pin=%d:min=%d:rin=%d:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
                "tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv,format=yuv420p",
                int(tags_.transfer), primaries, matrix, zscaleRange(tags_.range));
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  bool built = outputs && inputs;
  if (built) {
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    built = outputs->name && inputs->name &&
            avfilter_graph_parse_ptr(graph_.get(), chain, &inputs, &outputs, nullptr) >= 0 &&
            avfilter_graph_config(graph_.get(), nullptr) >= 0;
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (!built) {
    graph_.reset();
    return false;
  }
  failed_ = false;
  return true;
}

const AVFrame& ToneMapper::sdr(const AVFrame& frame) {
  if (!isHdrTransfer(readColourTags(frame).transfer)) return frame;
  if (frame.format != format_ || frame.width != width_ || frame.height != height_ ||
      !sameTags(readColourTags(frame), tags_)) {
    build(frame);
  }
  if (failed_ || !graph_) return frame;
  av_frame_unref(in_.get());
  if (av_frame_ref(in_.get(), &frame) < 0) return frame;
  // Times are the caller's; the filters need none.
  in_->pts = AV_NOPTS_VALUE;
  av_frame_unref(out_.get());
  if (av_buffersrc_add_frame(source_, in_.get()) < 0 || av_buffersink_get_frame(sink_, out_.get()) < 0) {
    // A graph that failed on one picture is built anew for the next.
    av_frame_unref(in_.get());
    format_ = -1;
    return frame;
  }
  return *out_;
}

}  // namespace ostrel::media
