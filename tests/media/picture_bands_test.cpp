// A picture converted in bands of rows side by side must give the bytes the
// same picture gives converted in one piece: for every format a file may
// bring (subsampled chroma in both directions, interleaved chroma, deep
// samples, alpha, RGB, grey), both colour matrices and ranges, heights that
// do not divide into whole bands, and destination rows wider than the picture.
#include "context/picture_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "context/ffmpeg_ptr.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace ostrel::media {
namespace {

// A frame of `format` filled with noise that stays within each sample's
// depth (deep formats keep their unused high bits clear, as decoders do).
FramePtr noiseFrame(AVPixelFormat format, int width, int height, unsigned seed) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const int depth = desc->comp[0].depth;
  std::mt19937 random(seed);
  for (int p = 0; p < 4 && frame->data[p]; ++p) {
    const int rows = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = frame->data[p] + ptrdiff_t(y) * frame->linesize[p];
      if (depth > 8) {
        auto* samples = reinterpret_cast<uint16_t*>(row);
        for (int x = 0; x < frame->linesize[p] / 2; ++x) samples[x] = uint16_t(random() & ((1u << depth) - 1));
      } else {
        for (int x = 0; x < frame->linesize[p]; ++x) row[x] = uint8_t(random());
      }
    }
  }
  return frame;
}

struct Converted {
  std::vector<uint8_t> bytes;
  int rows = 0;
};

Converted convert(const AVFrame& frame, AVPixelFormat to, int bytesPerPixel, int pitch, int bands) {
  SwsContextPtr scaler(sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                                      frame.width, frame.height, to, SWS_POINT, nullptr, nullptr, nullptr));
  Converted out;
  if (!scaler) return out;
  // A fill the converter never writes shows bytes written outside the rows.
  out.bytes.assign(size_t(pitch) * frame.height, 0xA5);
  const PictureDestination destination{out.bytes.data(), pitch, frame.width, frame.height, bytesPerPixel};
  out.rows = convertPicture(scaler.get(), frame, destination, bands);
  return out;
}

TEST(PictureBands, BandsGiveTheBytesOfOnePiece) {
  av_log_set_level(AV_LOG_ERROR);  // swscale warns of every yuvj converter
  struct Case {
    AVPixelFormat format;
    int width, height;
    AVColorSpace matrix;
    AVColorRange range;
  };
  const Case cases[] = {
      {AV_PIX_FMT_YUV420P, 1920, 1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_YUV420P, 1280, 720, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
      {AV_PIX_FMT_YUV420P, 640, 262, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG},  // 262: bands of unequal rows
      {AV_PIX_FMT_YUV420P, 640, 263, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},  // odd: one piece
      {AV_PIX_FMT_YUVJ420P, 1280, 720, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
      {AV_PIX_FMT_YUV422P, 1280, 720, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_YUV422P, 640, 263, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_YUV444P, 1280, 720, AVCOL_SPC_BT709, AVCOL_RANGE_JPEG},
      {AV_PIX_FMT_YUV410P, 1280, 720, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_YUV440P, 1280, 720, AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_YUVJ440P, 1280, 720, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
      {AV_PIX_FMT_GBRP, 1280, 720, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
      {AV_PIX_FMT_NV12, 1920, 1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_YUV420P10LE, 1920, 1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_YUVA420P, 1280, 720, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
      {AV_PIX_FMT_RGB24, 1280, 720, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
      {AV_PIX_FMT_GRAY8, 1280, 720, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED},
      // ProRes and DNxHR: its rows do not convert on their own.
      {AV_PIX_FMT_YUV422P10LE, 1920, 1080, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG},
  };
  struct Destination {
    AVPixelFormat format;
    int bytesPerPixel;
  };
  const Destination destinations[] = {{AV_PIX_FMT_BGRA, 4}, {AV_PIX_FMT_BGR24, 3}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    FramePtr frame = noiseFrame(c.format, c.width, c.height, seed++);
    ASSERT_TRUE(frame);
    frame->colorspace = c.matrix;
    frame->color_range = c.range;
    for (const Destination& d : destinations) {
      // Rows as wide as the picture, and wider (a slot wider than the video).
      for (int spare : {0, 64}) {
        const int pitch = c.width * d.bytesPerPixel + spare;
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height) + " to " + av_get_pix_fmt_name(d.format) + ", pitch " +
                     std::to_string(pitch));
        const Converted whole = convert(*frame, d.format, d.bytesPerPixel, pitch, 1);
        ASSERT_EQ(whole.rows, c.height);
        for (int bands : {2, 3, 4}) {
          const Converted banded = convert(*frame, d.format, d.bytesPerPixel, pitch, bands);
          EXPECT_EQ(banded.rows, c.height) << bands << " bands";
          EXPECT_TRUE(banded.bytes == whole.bytes) << bands << " bands differ from one piece";
        }
      }
    }
  }
}

// Every 8-bit format FFmpeg can convert from: in bands (2, 3, 4, even and
// odd heights) it gives the bytes of one piece, so a frame never comes out
// otherwise because the workers were busy. Formats whose bands would differ
// are converted whole. (Palette formats carry a palette, not a plane, and
// are never banded.)
TEST(PictureBands, EveryEightBitFormatGivesTheBytesOfOnePiece) {
  av_log_set_level(AV_LOG_QUIET);  // formats swscale takes only with a warning
  int formats = 0;
  for (const AVPixFmtDescriptor* desc = av_pix_fmt_desc_next(nullptr); desc; desc = av_pix_fmt_desc_next(desc)) {
    const AVPixelFormat format = av_pix_fmt_desc_get_id(desc);
    if (!sws_isSupportedInput(format) || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL |
                                                         AV_PIX_FMT_FLAG_BITSTREAM))) {
      continue;
    }
    bool eightBit = desc->nb_components > 0;
    for (int c = 0; c < desc->nb_components; ++c) eightBit = eightBit && desc->comp[c].depth == 8;
    if (!eightBit) continue;
    ++formats;
    for (int height : {288, 291}) {
      FramePtr frame = noiseFrame(format, 640, height, unsigned(format * 7 + height));
      ASSERT_TRUE(frame) << desc->name;
      const int pitch = 640 * 4;
      const Converted whole = convert(*frame, AV_PIX_FMT_BGRA, 4, pitch, 1);
      if (whole.rows <= 0) continue;  // swscale has no converter from it to BGRA
      for (int bands : {2, 3, 4}) {
        const Converted banded = convert(*frame, AV_PIX_FMT_BGRA, 4, pitch, bands);
        EXPECT_EQ(banded.rows, whole.rows) << desc->name << " " << height << " rows, " << bands << " bands";
        EXPECT_TRUE(banded.bytes == whole.bytes) << desc->name << " " << height << " rows, " << bands << " bands";
      }
    }
  }
  EXPECT_GT(formats, 30);  // the loop found the formats
}

// A frame whose tags change between two conversions on the same thread gets
// the new matrix in every band (the bands' converters follow the tags).
TEST(PictureBands, BandsFollowAChangeOfMatrix) {
  FramePtr frame = noiseFrame(AV_PIX_FMT_YUV420P, 1280, 720, 99);
  ASSERT_TRUE(frame);
  const int pitch = 1280 * 4;
  for (AVColorSpace matrix : {AVCOL_SPC_BT470BG, AVCOL_SPC_BT709, AVCOL_SPC_BT470BG}) {
    frame->colorspace = matrix;
    SCOPED_TRACE(av_color_space_name(matrix));
    const Converted banded = convert(*frame, AV_PIX_FMT_BGRA, 4, pitch, 4);
    const Converted whole = convert(*frame, AV_PIX_FMT_BGRA, 4, pitch, 1);
    EXPECT_TRUE(banded.bytes == whole.bytes);
  }
}

}  // namespace
}  // namespace ostrel::media
