#include "tools/proxy_transcoder.h"
#include "context/local_files.h"
#include "context/video_stream.h"

#include <algorithm>
#include <memory>
#include <new>

#include "context/decoder_threads.h"
#include "context/display_matrix.h"
#include "context/ffmpeg_ptr.h"
#include "context/log_bridge.h"
#include "context/tone_map.h"
#include "tools/proxy_colour.h"
#include "tools/text_copy.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace ostrel::media {
namespace {

// A failure that ends the transcode; the message goes to the log and to the
// caller's error buffer.
struct ProxyFailure {
  const char* message;
};

[[noreturn]] void fail(const char* message) { throw ProxyFailure{message}; }

// The output muxer: closes the file it opened, then frees the context.
struct OutputContextCloser {
  void operator()(AVFormatContext* output) const {
    if (!(output->oformat->flags & AVFMT_NOFILE)) avio_closep(&output->pb);
    avformat_free_context(output);
  }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextCloser>;

int evenHalf(int size) { return std::max(2, size / 2 / 2 * 2); }

// The source's display matrix on the proxy's stream, its offset (the turned
// picture's placement, in pixels) halved with the picture. True also when
// the source has none.
bool keepDisplayMatrix(const AVStream& source, AVStream& proxy) {
  const int32_t* matrix = streamDisplayMatrix(source);
  if (!matrix) return true;
  int32_t halved[9];
  std::copy(matrix, matrix + 9, halved);
  halved[6] /= 2;
  halved[7] /= 2;
  return attachDisplayMatrix(proxy, halved);
}

const char* pixelFormatName(AVPixelFormat format) {
  const char* name = av_get_pix_fmt_name(format);
  return name ? name : "none";
}

// Every object of one transcode. Members are destroyed in reverse order:
// packets and frames first, then the codecs, the output file, the input.
class ProxyJob {
 public:
  void openInput(const char* inputPath);
  void openOutput(const char* outputPath, const char* encoderName, int32_t bitrateKbps);
  void prepareScaler();
  void transcode();
  void flush();

 private:
  void encodeFrame(const AVFrame* decoded);
  void drainEncoder();
  void writePacket(AVPacket* packet);
  void writeLastPacket();

  FormatContextPtr input;
  OutputContextPtr output;
  CodecContextPtr decoder;
  CodecContextPtr encoder;
  SwsContextPtr scaler;
  FramePtr scaledFrame;
  ToneMapper toneMap;  // HDR pictures to SDR BT.709 before the scaler
  FramePtr decodedFrame;
  PacketPtr readPacket;
  PacketPtr encodedPacket;

  AVStream* inputVideo = nullptr;  // borrowed from input
  AVStream* outputVideo = nullptr;  // borrowed from output
  // What the scaler was made for; a stream whose pictures change size or
  // format mid-way gets a scaler for the new pictures, same output size.
  int sourceWidth = 0, sourceHeight = 0;
  AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
  // One frame at the average rate, in the encoder's time base (0: unknown).
  int64_t frameDuration = 0;
  // The source's length as frame numbers count it (its frames over the rate
  // they count at), encoder time base; AV_NOPTS_VALUE unknown. The proxy's
  // last frame lasts so that the proxy has that length too: a reader of the
  // proxy then counts at the source's rate, and frame k of the proxy is
  // frame k of the source.
  int64_t sourceLength = AV_NOPTS_VALUE;
  int64_t firstPts = AV_NOPTS_VALUE;
  PacketPtr heldPacket;  // written when the next one comes, or at the end
};

void ProxyJob::openInput(const char* inputPath) {
  LogMessage("[STATE] STEP 1: Opening input and preparing software decoder...");
  AVFormatContext* opened = nullptr;
  if (openLocalInput(&opened, inputPath) < 0) fail("Failed to open input file.");
  input.reset(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) fail("Failed to find stream information.");
  const int videoIndex = findVideoStream(input.get());
  if (videoIndex < 0) fail("Failed to find a video stream in the input file.");
  inputVideo = input->streams[videoIndex];
  const AVCodec* codec = avcodec_find_decoder(inputVideo->codecpar->codec_id);
  if (!codec) fail("Failed to find a suitable decoder.");
  decoder.reset(avcodec_alloc_context3(codec));
  if (!decoder) fail("Failed to allocate decoder context.");
  if (avcodec_parameters_to_context(decoder.get(), inputVideo->codecpar) < 0) {
    fail("Failed to copy decoder parameters to context.");
  }
  enableDecoderThreads(decoder.get());
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) fail("Failed to open decoder.");
  const VideoTimeline timeline = readVideoTimeline(input.get(), inputVideo, firstFrameTimestamp(input.get(), inputVideo), inputPath);
  if (timeline.frames > 0) {
    sourceLength = av_rescale_q(timeline.frames, av_inv_q(timeline.rate), inputVideo->time_base);
  }
  LogMessage("[INFO] Decoder opened: %s. Resolution: %dx%d, Format: %s", codec->name,
             decoder->width, decoder->height, pixelFormatName(decoder->pix_fmt));
}

void ProxyJob::openOutput(const char* outputPath, const char* encoderName, int32_t bitrateKbps) {
  LogMessage("[STATE] STEP 2: Preparing output and encoder...");
  AVFormatContext* created = nullptr;
  avformat_alloc_output_context2(&created, nullptr, "mov", outputPath);
  if (!created) fail("Failed to create output context.");
  output.reset(created);
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
  if (!codec) fail("Specified encoder not found.");
  outputVideo = avformat_new_stream(output.get(), codec);
  if (!outputVideo) fail("Failed to create new stream for output.");
  encoder.reset(avcodec_alloc_context3(codec));
  if (!encoder) fail("Failed to allocate encoder context.");

  // Half size rounded down to even (4:2:0 encoders refuse odd sizes; 2 at
  // the least), intra only; everything else stays the encoder's default.
  encoder->width = evenHalf(decoder->width);
  encoder->height = evenHalf(decoder->height);
  encoder->gop_size = 1;
  // Formed in 64 bits: kilobits above 2147483 would not fit 32-bit bits/s.
  encoder->bit_rate = int64_t{bitrateKbps} * 1000;
  encoder->time_base = inputVideo->time_base;
  encoder->framerate = inputVideo->avg_frame_rate;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  describeProxyColour(*decoder, *encoder);
  // Half of each side keeps the pixel shape; a stated one stays stated.
  const AVRational aspect = av_guess_sample_aspect_ratio(input.get(), inputVideo, nullptr);
  if (aspect.num > 0 && aspect.den > 0) encoder->sample_aspect_ratio = outputVideo->sample_aspect_ratio = aspect;
  const AVRational rate = inputVideo->avg_frame_rate;
  if (rate.num > 0 && rate.den > 0) frameDuration = av_rescale_q(1, av_inv_q(rate), encoder->time_base);
  LogMessage("[INFO] Encoder configured: %s. Resolution: %dx%d, Format: %s", codec->name,
             encoder->width, encoder->height, pixelFormatName(encoder->pix_fmt));

  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) fail("Failed to open encoder.");
  if (avcodec_parameters_from_context(outputVideo->codecpar, encoder.get()) < 0) {
    fail("Failed to copy encoder parameters to output stream.");
  }
  if (!keepDisplayMatrix(*inputVideo, *outputVideo)) fail("Out of memory.");
  if (!(output->oformat->flags & AVFMT_NOFILE) &&
      openLocalOutput(&output->pb, outputPath) < 0) {
    fail("Could not open output file.");
  }
  // The source's own clock, also where it is coarser than the muxer would
  // choose (Matroska's milliseconds): frame numbers meet timestamps with a
  // tolerance of a tick, so the proxy's frame k is the source's only on the
  // same ticks.
  const AVRational tb = inputVideo->time_base;
  if (tb.num == 1 && tb.den > 0) av_opt_set_int(output->priv_data, "video_track_timescale", tb.den, 0);
  if (avformat_write_header(output.get(), nullptr) < 0) {
    fail("Error occurred when writing header to output file.");
  }
}

void ProxyJob::prepareScaler() {
  LogMessage("[STATE] STEP 4: Preparing software scaler (sws_getContext)...");
  sourceWidth = decoder->width;
  sourceHeight = decoder->height;
  sourceFormat = decoder->pix_fmt;
  // swscale aborts on a format it does not know (a stream that could not be
  // probed) instead of failing.
  if (sws_isSupportedInput(sourceFormat)) {
    scaler.reset(sws_getContext(sourceWidth, sourceHeight, sourceFormat, encoder->width,
                                encoder->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr,
                                nullptr, nullptr));
  }
  if (!scaler) fail("Failed to create sws context.");
  keepSourceRange(scaler.get(), *decoder, sourceFormat);
  scaledFrame.reset(av_frame_alloc());
  if (!scaledFrame) fail("Failed to allocate scaled frame.");
  scaledFrame->width = encoder->width;
  scaledFrame->height = encoder->height;
  scaledFrame->format = encoder->pix_fmt;
  if (av_frame_get_buffer(scaledFrame.get(), 0) < 0) fail("Failed to allocate buffer for scaled frame.");
  LogMessage("[INFO] Software scaler initialized.");
}

void ProxyJob::transcode() {
  LogMessage("[STATE] STEP 5: Starting main processing loop...");
  readPacket.reset(av_packet_alloc());
  decodedFrame.reset(av_frame_alloc());
  encodedPacket.reset(av_packet_alloc());
  if (!readPacket || !decodedFrame || !encodedPacket) fail("Out of memory.");
  // A failed read ends the loop like the end of the file; refused packets and
  // frames are skipped.
  while (av_read_frame(input.get(), readPacket.get()) >= 0) {
    if (readPacket->stream_index == inputVideo->index &&
        avcodec_send_packet(decoder.get(), readPacket.get()) >= 0) {
      while (avcodec_receive_frame(decoder.get(), decodedFrame.get()) == 0) {
        encodeFrame(decodedFrame.get());
        av_frame_unref(decodedFrame.get());
      }
    }
    av_packet_unref(readPacket.get());
  }
}

void ProxyJob::flush() {
  LogMessage("[STATE] STEP 6: Flushing pipelines...");
  if (avcodec_send_packet(decoder.get(), nullptr) >= 0) {
    while (avcodec_receive_frame(decoder.get(), decodedFrame.get()) == 0) {
      encodeFrame(decodedFrame.get());
      av_frame_unref(decodedFrame.get());
    }
  }
  if (avcodec_send_frame(encoder.get(), nullptr) >= 0) drainEncoder();
  writeLastPacket();
  av_write_trailer(output.get());
  LogMessage("[SUCCESS] File processing completed successfully.");
}

void ProxyJob::encodeFrame(const AVFrame* decoded) {
  // Tone-mapped from HDR as every picture the library shows; its time
  // stays the decoded frame's.
  const AVFrame* picture = &toneMap.sdr(*decoded);
  if (picture->width != sourceWidth || picture->height != sourceHeight || picture->format != sourceFormat) {
    SwsContext* adapted = sws_getCachedContext(
        scaler.release(), picture->width, picture->height, AVPixelFormat(picture->format),
        encoder->width, encoder->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    scaler.reset(adapted);
    if (!scaler) return;
    keepSourceRange(scaler.get(), *decoder, AVPixelFormat(picture->format));
    sourceWidth = picture->width;
    sourceHeight = picture->height;
    sourceFormat = AVPixelFormat(picture->format);
  }
  if (!scaler) return;
  // An encoder may still hold the previous picture; then the scaled frame
  // gets a fresh buffer instead of overwriting it.
  if (av_frame_make_writable(scaledFrame.get()) < 0) return;
  sws_scale(scaler.get(), picture->data, picture->linesize, 0, picture->height, scaledFrame->data,
            scaledFrame->linesize);
  scaledFrame->pts = decoded->pts != AV_NOPTS_VALUE ? decoded->pts : decoded->best_effort_timestamp;
  if (avcodec_send_frame(encoder.get(), scaledFrame.get()) < 0) return;
  drainEncoder();
}

void ProxyJob::drainEncoder() {
  while (avcodec_receive_packet(encoder.get(), encodedPacket.get()) == 0) writePacket(encodedPacket.get());
}

void ProxyJob::writePacket(AVPacket* packet) {
  // The muxer takes a sample's length from the next one; the last sample
  // would have none and fall outside the edit list, so every packet without a
  // duration gets one frame's worth.
  if (packet->duration <= 0) packet->duration = frameDuration;
  if (packet->pts != AV_NOPTS_VALUE && (firstPts == AV_NOPTS_VALUE || packet->pts < firstPts)) firstPts = packet->pts;
  if (heldPacket) {
    // The muxer chose the stream's time base when the header was written.
    av_packet_rescale_ts(heldPacket.get(), encoder->time_base, outputVideo->time_base);
    heldPacket->stream_index = outputVideo->index;
    av_interleaved_write_frame(output.get(), heldPacket.get());
    av_packet_unref(heldPacket.get());
  } else {
    heldPacket.reset(av_packet_alloc());
    if (!heldPacket) fail("Out of memory.");
  }
  av_packet_move_ref(heldPacket.get(), packet);
}

void ProxyJob::writeLastPacket() {
  if (!heldPacket || !heldPacket->data) return;
  AVPacket* last = heldPacket.get();
  // Intra only: the last packet is the last picture.
  if (sourceLength != AV_NOPTS_VALUE && firstPts != AV_NOPTS_VALUE && last->pts != AV_NOPTS_VALUE) {
    const int64_t rest = sourceLength - (last->pts - firstPts);
    if (rest > 0) last->duration = rest;
  }
  av_packet_rescale_ts(last, encoder->time_base, outputVideo->time_base);
  last->stream_index = outputVideo->index;
  av_interleaved_write_frame(output.get(), last);
  av_packet_unref(last);
}

}  // namespace

int32_t createProxyFile(const char* inputPath, const char* outputPath, const char* encoderName,
                        int32_t bitrateKbps, char* errorBuffer, int32_t errorBufferSize) {
  LogMessage("[STATE] ==================== CreateProxyFile START (Rev.25.3 - Fallback) ====================");
  LogMessage("[INFO] Requested Encoder: %s", encoderName);
  int32_t result = -1;
  {
    ProxyJob job;
    const char* failure = nullptr;
    try {
      job.openInput(inputPath);
      job.openOutput(outputPath, encoderName, bitrateKbps);
      job.prepareScaler();
      job.transcode();
      job.flush();
      result = 0;
    } catch (const ProxyFailure& raised) {
      failure = raised.message;
    } catch (const std::bad_alloc&) {
      failure = "Out of memory.";
    }
    if (failure) {
      LogMessage("[FATAL] An exception occurred: %s", failure);
      copyTruncated(failure, errorBuffer, errorBufferSize);
    }
    LogMessage("[STATE] STEP 7: Cleaning up all resources...");
  }
  return result;
}

}  // namespace ostrel::media
