// Owning smart pointers for the FFmpeg objects the library holds. Each deleter
// accepts null, so a reset of an empty holder is a no-op.
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ostrel::media {

struct FormatContextCloser {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecContextFreer {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct SwsContextFreer {
  void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct SwrContextFreer {
  void operator()(SwrContext* p) const { swr_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct BufferRefFreer {
  void operator()(AVBufferRef* p) const { av_buffer_unref(&p); }
};
struct BufferPoolFreer {
  // Buffers still out keep the pool until they come back.
  void operator()(AVBufferPool* p) const { av_buffer_pool_uninit(&p); }
};
struct AvMemoryFreer {
  void operator()(void* p) const { av_free(p); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFreer>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using BufferRefPtr = std::unique_ptr<AVBufferRef, BufferRefFreer>;
using BufferPoolPtr = std::unique_ptr<AVBufferPool, BufferPoolFreer>;
// A block from av_malloc.
using AvBufferPtr = std::unique_ptr<uint8_t, AvMemoryFreer>;

}  // namespace ostrel::media
