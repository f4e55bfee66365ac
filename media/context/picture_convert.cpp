#include "context/picture_convert.h"

#include "context/colour_tags.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/band_workers.h"
#include "common/usable_cores.h"
#include "context/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace ostrel::media {
namespace {

// swscale's x86 converters write each row in blocks of 8 pixels (FFmpeg 5.1
// rounds a row up to the next block wherever the row pitch leaves room, and
// a very short last row past the end); 16 leaves room for wider vector
// units. A width that is a multiple of it is written exactly.
constexpr int kConverterBlockPixels = 16;
// Slack after each padded row and after the last one, beyond the rounding up
// to whole blocks.
constexpr int kPaddingBytes = 64;

// Padded memory of this thread: a conversion on one thread never waits for,
// or shares memory with, a conversion on another.
std::vector<uint8_t>& threadScratch() {
  thread_local std::vector<uint8_t> scratch;
  return scratch;
}

const int* matrixCoefficients(AVColorSpace colorspace) { return sws_getCoefficients(conversionMatrix(colorspace)); }

// Band conversion. A 1080p frame takes a converter about 1.5 ms on one
// core, a good part of what an export may spend on a frame; bands of it are
// converted side by side. Rows per band are a multiple of this (the chroma
// rows of every subsampled format start on a band's first row), and a band
// has at least kMinBandRows rows, so small pictures stay on one thread.
constexpr int kBandRowUnit = 16;
constexpr int kMinBandRows = 128;

// Conversion workers of the library: a quarter of the cores, at most 4
// bands. The decoder's threads, and in an export the compositor and the
// encoder program, need the others.
common::BandWorkers& conversionWorkers() {
  static common::BandWorkers workers(unsigned(std::clamp(int(common::usableCores() + 2) / 4, 1, 4)) - 1);
  return workers;
}

// What a band's converter was made for; a change makes it anew.
struct BandScaler {
  SwsContextPtr scaler;
  int sourceFormat = -1, width = 0, rows = 0, destinationFormat = -1;
  int64_t flags = 0;
};

// Converters of the bands of the calling thread's conversions, one per band
// (the band, not the thread that happens to run it, owns one).
std::vector<BandScaler>& threadBandScalers() {
  thread_local std::vector<BandScaler> scalers;
  return scalers;
}

// The 8-bit formats whose pictures swscale converts band by band into the
// bytes of one piece (tests/media/picture_bands_test.cpp converts every
// 8-bit format FFmpeg lists both ways). The 4:2:0 planes only at an even
// height, where swscale's dedicated converter takes two rows at a time; its
// general path places a subsampled chroma row by the picture's height, which
// a band would change. Left out because their bands differ: 4:1:1 planes,
// packed 4:2:2 (YUYV, UYVY, YVYU) and 4:2:2 with alpha (two rows before each
// band boundary, by up to 3 levels), and every format not tried.
constexpr AVPixelFormat kBandedFormats[] = {
    AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUVA444P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUVJ422P,
    AV_PIX_FMT_NV24,    AV_PIX_FMT_NV42,     AV_PIX_FMT_GBRP,     AV_PIX_FMT_GBRAP,   AV_PIX_FMT_GRAY8,
    AV_PIX_FMT_YA8,     AV_PIX_FMT_RGB24,    AV_PIX_FMT_BGR24,    AV_PIX_FMT_ARGB,    AV_PIX_FMT_RGBA,
    AV_PIX_FMT_ABGR,    AV_PIX_FMT_BGRA,     AV_PIX_FMT_0RGB,     AV_PIX_FMT_RGB0,    AV_PIX_FMT_0BGR,
    AV_PIX_FMT_BGR0,
};
constexpr AVPixelFormat kBandedEvenHeightFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVA420P};

// True for a picture that converts band by band into the same bytes as in
// one piece: unscaled (each output row then comes from its own source rows),
// written in place, of a format proven to (above), into a format without a
// palette.
bool convertsInBands(const AVFrame& frame, const PictureDestination& destination, int destinationFormat) {
  if (frame.width != destination.width || frame.height != destination.rows ||
      destination.width % kConverterBlockPixels != 0 || frame.height < 2 * kMinBandRows) {
    return false;
  }
  const AVPixFmtDescriptor* out = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(destinationFormat));
  if (!out || (out->flags & AV_PIX_FMT_FLAG_PAL)) return false;
  const auto listed = [&](const auto& formats) {
    return std::find(std::begin(formats), std::end(formats), frame.format) != std::end(formats);
  };
  return listed(kBandedFormats) || (listed(kBandedEvenHeightFormats) && frame.height % 2 == 0);
}

// Converts `frame` in `bands` bands, each with a converter of its own that
// carries `scaler`'s flags and colour details. False when the workers are
// busy with another picture or a converter cannot be made; nothing is
// written then.
bool convertInBands(SwsContext* scaler, const AVFrame& frame, const PictureDestination& destination,
                    int destinationFormat, int bands) {
  int64_t flags = SWS_POINT;
  av_opt_get_int(scaler, "sws_flags", 0, &flags);
  ScalerColour colour;
  if (!readScalerColour(scaler, colour)) return false;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  const int units = (frame.height + kBandRowUnit - 1) / kBandRowUnit;
  auto bandRows = [&](int band, int& first, int& end) {
    first = std::min(frame.height, int(int64_t(units) * band / bands) * kBandRowUnit);
    end = std::min(frame.height, int(int64_t(units) * (band + 1) / bands) * kBandRowUnit);
  };
  std::vector<BandScaler>& scalers = threadBandScalers();
  if (scalers.size() < size_t(bands)) scalers.resize(bands);
  for (int band = 0; band < bands; ++band) {
    int first, end;
    bandRows(band, first, end);
    BandScaler& b = scalers[band];
    if (!b.scaler || b.sourceFormat != frame.format || b.width != frame.width || b.rows != end - first ||
        b.destinationFormat != destinationFormat || b.flags != flags) {
      b.scaler.reset(sws_getContext(frame.width, end - first, static_cast<AVPixelFormat>(frame.format),
                                    frame.width, end - first, static_cast<AVPixelFormat>(destinationFormat),
                                    int(flags), nullptr, nullptr, nullptr));
      b.sourceFormat = frame.format, b.width = frame.width, b.rows = end - first;
      b.destinationFormat = destinationFormat, b.flags = flags;
      if (!b.scaler) return false;
    }
    ScalerColour current;
    if (!readScalerColour(b.scaler.get(), current)) return false;
    if (current.sourceRange != colour.sourceRange || current.destinationRange != colour.destinationRange ||
        std::memcmp(current.sourceTable, colour.sourceTable, 4 * sizeof(int)) != 0 ||
        std::memcmp(current.destinationTable, colour.destinationTable, 4 * sizeof(int)) != 0 ||
        current.brightness != colour.brightness || current.contrast != colour.contrast ||
        current.saturation != colour.saturation) {
      writeScalerColour(b.scaler.get(), colour);
    }
  }
  std::vector<BandScaler>* owned = &scalers;
  return conversionWorkers().tryRun(bands, bands, [&](int band, int) {
    int first, end;
    bandRows(band, first, end);
    const uint8_t* planes[4] = {};
    for (int p = 0; p < 4; ++p) {
      if (!frame.data[p]) continue;
      // Planes 1 and 2 are the chroma planes (NV12's one interleaved plane
      // is plane 1); the luma, alpha and RGB planes have every row.
      const int shift = (p == 1 || p == 2) ? desc->log2_chroma_h : 0;
      planes[p] = frame.data[p] + ptrdiff_t(first >> shift) * frame.linesize[p];
    }
    uint8_t* out[4] = {destination.pixels + size_t(first) * destination.pitch, nullptr, nullptr, nullptr};
    const int pitches[4] = {destination.pitch, 0, 0, 0};
    sws_scale((*owned)[band].scaler.get(), planes, frame.linesize, 0, end - first, out, pitches);
  });
}

}  // namespace

AVColorSpace conversionMatrix(AVColorSpace tagged) {
  if (tagged < AVCOL_SPC_BT709 || tagged > AVCOL_SPC_BT2020_CL || tagged == AVCOL_SPC_UNSPECIFIED ||
      tagged == AVCOL_SPC_RESERVED || tagged == AVCOL_SPC_YCGCO) {
    return AVCOL_SPC_BT470BG;
  }
  return tagged;
}

bool isFullRangeFormat(int format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ411P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ444P: return true;
    default: return false;
  }
}

bool readScalerColour(SwsContext* scaler, ScalerColour& c) {
  return sws_getColorspaceDetails(scaler, &c.sourceTable, &c.sourceRange, &c.destinationTable, &c.destinationRange,
                                  &c.brightness, &c.contrast, &c.saturation) >= 0;
}

void writeScalerColour(SwsContext* scaler, const ScalerColour& c) {
  sws_setColorspaceDetails(scaler, c.sourceTable, c.sourceRange, c.destinationTable, c.destinationRange,
                           c.brightness, c.contrast, c.saturation);
}

void matchFrameColour(SwsContext* scaler, const AVFrame& frame) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL))) return;
  ScalerColour colour;
  if (!readScalerColour(scaler, colour)) return;
  const ColourTags tags = readColourTags(frame);
  const int* wantedTable = matrixCoefficients(tags.matrix);
  const int wantedRange = tags.range == AVCOL_RANGE_JPEG   ? 1
                          : tags.range == AVCOL_RANGE_MPEG ? 0
                                                                  : isFullRangeFormat(frame.format);
  if (colour.sourceRange == wantedRange && std::memcmp(colour.sourceTable, wantedTable, 4 * sizeof(int)) == 0) {
    return;
  }
  colour.sourceTable = const_cast<int*>(wantedTable);
  colour.sourceRange = wantedRange;
  writeScalerColour(scaler, colour);
}

int conversionBands() { return int(conversionWorkers().bandCount()); }

namespace {

bool deeperThan8Bits(int format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  if (!desc) return false;
  for (int c = 0; c < desc->nb_components; ++c) {
    if (desc->comp[c].depth > 8) return true;
  }
  return false;
}

// The slice threads of a converter (1: none).
int64_t scalerThreads(SwsContext* scaler) {
  int64_t threads = 1;
  av_opt_get_int(scaler, "threads", 0, &threads);
  return threads;
}

// Converts with swscale's slice threads: the frame API is the one that
// uses them. `destination` is written in place (its width a whole number of
// converter blocks).
int convertWithSliceThreads(SwsContext* scaler, const AVFrame& frame, const PictureDestination& destination,
                            int destinationFormat) {
  FramePtr source(av_frame_alloc());
  FramePtr target(av_frame_alloc());
  if (!source || !target || av_frame_ref(source.get(), &frame) < 0) return -1;
  target->format = destinationFormat;
  target->width = destination.width;
  target->height = destination.rows;
  target->data[0] = destination.pixels;
  target->linesize[0] = destination.pitch;
  // The frame API writes only into a frame with a buffer; this one holds no
  // memory of its own and frees nothing.
  target->buf[0] = av_buffer_create(destination.pixels, size_t(destination.pitch) * destination.rows,
                                    [](void*, uint8_t*) {}, nullptr, 0);
  if (!target->buf[0]) return -1;
  const int result = sws_scale_frame(scaler, target.get(), source.get());
  return result < 0 ? result : destination.rows;
}

}  // namespace

SwsContext* makePictureScaler(int width, int height, int format, int outWidth, int outHeight, int outFormat) {
  const bool deep = deeperThan8Bits(format);
  if (!deep) {
    return sws_getContext(width, height, static_cast<AVPixelFormat>(format), outWidth, outHeight,
                          static_cast<AVPixelFormat>(outFormat), SWS_POINT, nullptr, nullptr, nullptr);
  }
  SwsContextPtr scaler(sws_alloc_context());
  if (!scaler) return nullptr;
  SwsContext* s = scaler.get();
  const bool unscaled = width == outWidth && height == outHeight;
  const int threads = unscaled && height >= 2 * kMinBandRows ? conversionBands() : 1;
  if (av_opt_set_int(s, "srcw", width, 0) < 0 || av_opt_set_int(s, "srch", height, 0) < 0 ||
      av_opt_set_int(s, "src_format", format, 0) < 0 || av_opt_set_int(s, "dstw", outWidth, 0) < 0 ||
      av_opt_set_int(s, "dsth", outHeight, 0) < 0 || av_opt_set_int(s, "dst_format", outFormat, 0) < 0 ||
      av_opt_set_int(s, "sws_flags", SWS_BICUBIC, 0) < 0 || av_opt_set_int(s, "threads", threads, 0) < 0 ||
      sws_init_context(s, nullptr, nullptr) < 0) {
    return nullptr;
  }
  return scaler.release();
}

int convertPicture(SwsContext* scaler, const AVFrame& frame, const PictureDestination& destination, int bands) {
  matchFrameColour(scaler, frame);
  const int rowBytes = destination.width * destination.bytesPerPixel;
  int64_t destinationFormat = AV_PIX_FMT_NONE;
  av_opt_get_int(scaler, "dst_format", 0, &destinationFormat);
  if (bands == 0) bands = std::min(conversionBands(), frame.height / kMinBandRows);
  if (bands > 1 && convertsInBands(frame, destination, int(destinationFormat)) &&
      convertInBands(scaler, frame, destination, int(destinationFormat), bands)) {
    return frame.height;
  }
  if (bands != 1 && destination.width % kConverterBlockPixels == 0 && scalerThreads(scaler) > 1) {
    return convertWithSliceThreads(scaler, frame, destination, int(destinationFormat));
  }
  if (destination.width % kConverterBlockPixels == 0) {
    uint8_t* planes[4] = {destination.pixels, nullptr, nullptr, nullptr};
    const int pitches[4] = {destination.pitch, 0, 0, 0};
    return sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, pitches);
  }
  const int blocks = (destination.width + kConverterBlockPixels - 1) / kConverterBlockPixels;
  const int paddedPitch = blocks * kConverterBlockPixels * destination.bytesPerPixel + kPaddingBytes;
  std::vector<uint8_t>& scratch = threadScratch();
  const size_t needed = static_cast<size_t>(paddedPitch) * destination.rows + kPaddingBytes;
  if (scratch.size() < needed) scratch.resize(needed);
  uint8_t* planes[4] = {scratch.data(), nullptr, nullptr, nullptr};
  const int pitches[4] = {paddedPitch, 0, 0, 0};
  const int rows = sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, pitches);
  if (rows <= 0) return rows;
  for (int y = 0; y < destination.rows; ++y) {
    std::memcpy(destination.pixels + static_cast<size_t>(y) * destination.pitch,
                scratch.data() + static_cast<size_t>(y) * paddedPitch, rowBytes);
  }
  return rows;
}

}  // namespace ostrel::media
