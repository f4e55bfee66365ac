#include "tools/export_picture.h"

#include <algorithm>
#include <cstring>

#include "common/bgra_to_yuv.h"
#include "common/usable_cores.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace ostrel::media {
namespace {

// Workers beside the converting thread: a quarter of the cores the process
// may use (2 to 4 bands in all). The export composes, decodes and encodes
// on the others at the same time.
unsigned extraWorkers() { return unsigned(std::clamp(int(common::usableCores()) / 4, 2, 4)) - 1; }

// Pictures below this many rows are written in one band: threads would cost
// more than they save.
constexpr int kRowsPerBand = 64;

int bandsFor(int rows, unsigned available) { return std::clamp(rows / kRowsPerBand, 1, int(available)); }

}  // namespace

ExportPicture::ExportPicture(int width, int height, AVPixelFormat format, AVColorSpace colorspace)
    : width_(width), height_(height), format_(format), colorspace_(colorspace), workers_(extraWorkers()) {}

bool ExportPicture::write(AVFrame& frame, const uint8_t* pixels, CallerPixels layout, int32_t pitch) {
  const size_t rowPitch = static_cast<size_t>(pitch);
  if (layout == CallerPixels::Bgra && format_ == AV_PIX_FMT_YUV420P) {
    const common::YuvCoefficients& k = colorspace_ == AVCOL_SPC_BT709 ? common::kBt709 : common::kBt601;
    const common::Yuv420Planes planes{frame.data[0], frame.data[1], frame.data[2], size_t(frame.linesize[0]),
                                      size_t(frame.linesize[1])};
    const int chromaRows = (height_ + 1) / 2;
    workers_.run(chromaRows, bandsFor(height_, workers_.bandCount()), [&](int first, int end) {
      common::writeYuv420Rows(k, planes, pixels, rowPitch, width_, height_, first, end);
    });
    return true;
  }
  if (layout == CallerPixels::Bgra && format_ == AV_PIX_FMT_BGRA) {
    workers_.run(height_, bandsFor(height_, workers_.bandCount()), [&](int first, int end) {
      for (int row = first; row < end; ++row) {
        common::copyOpaque(frame.data[0] + size_t(row) * frame.linesize[0], pixels + size_t(row) * rowPitch,
                           size_t(width_));
      }
    });
    return true;
  }
  if (layout == CallerPixels::Yuv420p && format_ == AV_PIX_FMT_YUV420P) {
    const size_t chromaPitch = (rowPitch + 1) / 2;
    const int chromaWidth = (width_ + 1) / 2, chromaRows = (height_ + 1) / 2;
    const uint8_t* u = pixels + rowPitch * height_;
    const uint8_t* v = u + chromaPitch * chromaRows;
    workers_.run(chromaRows, bandsFor(height_, workers_.bandCount()), [&](int first, int end) {
      for (int c = first; c < end; ++c) {
        for (int row = 2 * c; row < std::min(2 * c + 2, height_); ++row) {
          std::memcpy(frame.data[0] + size_t(row) * frame.linesize[0], pixels + size_t(row) * rowPitch, width_);
        }
        std::memcpy(frame.data[1] + size_t(c) * frame.linesize[1], u + size_t(c) * chromaPitch, chromaWidth);
        std::memcpy(frame.data[2] + size_t(c) * frame.linesize[2], v + size_t(c) * chromaPitch, chromaWidth);
      }
    });
    return true;
  }
  return writeScaled(frame, pixels, layout, pitch);
}

bool ExportPicture::writeScaled(AVFrame& frame, const uint8_t* pixels, CallerPixels layout, int32_t pitch) {
  // The canvas's alpha is dropped (it lies over opaque black), so it reads
  // as B, G, R and padding.
  const AVPixelFormat source = layout == CallerPixels::Bgra ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_YUV420P;
  if (!scaler_ || scalerLayout_ != layout) {
    scaler_.reset(sws_getContext(width_, height_, source, width_, height_, format_, SWS_BICUBIC | SWS_ACCURATE_RND,
                                 nullptr, nullptr, nullptr));
    if (!scaler_) return false;
    scalerLayout_ = layout;
    const int* table = sws_getCoefficients(colorspace_ == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_ITU601);
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format_);
    // Limited range for Y'CbCr, full for RGB encoders; the source as it is.
    const int destinationFull = descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB) ? 1 : 0;
    const int sourceFull = layout == CallerPixels::Bgra ? 1 : 0;
    sws_setColorspaceDetails(scaler_.get(), table, sourceFull, table, destinationFull, 0, 1 << 16, 1 << 16);
  }
  const uint8_t* planes[4] = {pixels, nullptr, nullptr, nullptr};
  int pitches[4] = {pitch, 0, 0, 0};
  if (layout == CallerPixels::Yuv420p) {
    const int chromaPitch = (pitch + 1) / 2;
    planes[1] = pixels + size_t(pitch) * height_;
    planes[2] = planes[1] + size_t(chromaPitch) * ((height_ + 1) / 2);
    pitches[1] = pitches[2] = chromaPitch;
  }
  return sws_scale(scaler_.get(), planes, pitches, 0, height_, frame.data, frame.linesize) > 0;
}

}  // namespace ostrel::media
