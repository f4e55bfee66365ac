// The export writer: encodes composed frames and the sound beside them and
// muxes both into the output file in this process.
//
// Threads. The caller's thread (the export's render thread) lends each
// frame's memory to the writer and goes on composing; the picture thread
// converts the lent frame straight from that memory into one of a few
// encoder frames (with the writer's band workers), gives the memory back
// and queues the frame; the video thread encodes the queued frames and the
// sound thread the queued sound, each writing its packets into the muxer
// (one at a time, under the muxer's lock). So converting, encoding the
// picture and encoding the sound all overlap the composing of the next
// frames and each other. The two encoder threads alone touch their encoders
// until close, which joins every thread and finishes the file on the
// caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "context/ffmpeg_ptr.h"
#include "tools/export_encoders.h"
#include "tools/export_picture.h"

extern "C" {
#include <libavutil/audio_fifo.h>
}

namespace ostrel::media {

// What a closed writer wrote (ExportResult of the public header).
struct WrittenFile {
  int64_t videoFrames = 0;
  int64_t audioSamples = 0;
  int64_t bytes = 0;
  double durationSeconds = 0;
};

struct AudioFifoFreer {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};

class ExportFileWriter {
 public:
  ExportFileWriter() = default;
  ExportFileWriter(const ExportFileWriter&) = delete;
  ExportFileWriter& operator=(const ExportFileWriter&) = delete;
  ~ExportFileWriter();

  // Raises a WriterFailure.
  void open(const char* path, const ExportSettings& settings);

  // Lends the writer the caller's picture: the picture thread reads it
  // until the next lendVideo, waitForLent or close returns. First waits for
  // the frame lent before to be read. 0, or kWriterRefused once the writer
  // has failed (see failure()).
  int32_t lendVideo(const uint8_t* pixels, CallerPixels layout, int32_t pitch, int64_t pts);
  // Returns once the frame lent last has been read; 0, or kWriterRefused
  // when the writer has failed (also when that frame could not be read).
  int32_t waitForLent();
  // lendVideo and waitForLent: the caller may overwrite `pixels` on return.
  int32_t writeVideo(const uint8_t* pixels, CallerPixels layout, int32_t pitch, int64_t pts);
  int32_t writeAudio(const float* interleaved, int32_t frames);

  // Drains the encoders, writes the trailer and closes the file. 0, or
  // kWriterRefused with failure() saying why.
  int32_t close(WrittenFile& written);

  // The first failure's message, or "".
  std::string failure() const;
  int channels() const { return settings_.audioChannels; }
  bool hasAudio() const { return audio_ != nullptr; }
  int width() const { return settings_.width; }
  int height() const { return settings_.height; }

 private:
  // A frame lent by the caller, not yet read by the picture thread, or
  // (inEncoder) handed to the encoder as it is, until the encoder lets go.
  struct Lent {
    const uint8_t* pixels;
    CallerPixels layout;
    int32_t pitch;
    int64_t pts;
    bool inEncoder = false;
  };

  void prepareFrames();
  void startThreads();
  void stopThreads();
  // The threads' loops.
  void convertPictures();
  void encodePictures();
  void encodeSound();
  // On the picture thread: the lent frame into encoder frame `slot`.
  bool convert(int slot, const Lent& lent);
  // Whether the picture thread may write into `frame`'s buffer: nothing
  // else (the encoder, the muxer) holds it.
  bool reusable(AVFrame& frame);
  // On the picture thread: the lent 4:2:0 frame into encoder frame `slot`
  // as it is, without a copy.
  bool wrap(int slot, const Lent& lent);
  // Whether `frame` is the lent frame itself (made by wrap).
  bool holdsLent(const AVFrame& frame) const;
  // The frame's time and colour tags.
  void stamp(AVFrame& frame, int64_t pts) const;
  // The lent frame's buffer was let go by everything that held it.
  static void releaseLent(void* writer, uint8_t* data);
  // On the encoder threads, and after they ended on the closing thread.
  void encodeVideo(AVFrame* frame);
  void encodeAudio(const float* interleaved, int frames);
  void encodeAudioFrames(bool final);
  void drain(AVCodecContext* encoder, AVStream* stream, AVPacket* packet);
  void writePacket(AVPacket* packet, AVCodecContext* encoder, AVStream* stream);
  void fail(std::string message);
  bool failed() const;

  ExportSettings settings_;
  std::string path_;
  OutputPtr output_;
  CodecContextPtr video_, audio_;
  AVStream* videoStream_ = nullptr;  // borrowed from output_
  AVStream* audioStream_ = nullptr;
  // rawvideo: each converted frame is itself the packet (no encoder copy).
  bool rawPackets_ = false;
  // 4:2:0 lent at the output's size goes to the encoder in the caller's
  // memory, for encoders that copy the picture before the call returns;
  // cleared (by the video thread, under mutex_) if one ever keeps it.
  bool lendToEncoder_ = false;
  // Added to the sound's packet times (the stream's time base): an Opus
  // track's codec delay in Matroska.
  int64_t audioShift_ = 0;
  // The encoder's frame format and tags, read by the picture thread (the
  // encoder itself is the video thread's).
  struct FrameLook {
    AVPixelFormat format;
    AVColorSpace colorspace;
    AVColorPrimaries primaries;
    AVColorTransferCharacteristic transfer;
    AVColorRange range;
    std::string encoderName;
  } look_{};
  std::unique_ptr<ExportPicture> picture_;
  std::vector<FramePtr> frames_;
  // Raw frames' memory. A packet the muxer holds to interleave it with the
  // sound keeps its frame's buffer; the next frame in that slot takes
  // another from the pool, and the held one comes back once written,
  // instead of a buffer freed and a fresh one touched for every frame.
  BufferPoolPtr rawBuffers_;

  // The sound thread only (then the closing thread).
  SwrContextPtr audioConverter_;
  std::unique_ptr<AVAudioFifo, AudioFifoFreer> audioFifo_;
  FramePtr audioFrame_;
  PacketPtr audioPacket_;
  int64_t audioPts_ = 0;
  int64_t audioSamples_ = 0;
  // The video thread only (then the closing thread).
  PacketPtr videoPacket_;

  // Guarded by muxMutex_: the muxer and what went into it.
  std::mutex muxMutex_;
  int64_t videoFrames_ = 0;
  int64_t endTicks_ = 0;  // the latest packet end, in AV_TIME_BASE units

  // Guarded by mutex_: the lent frame, the queues, the free frames, the
  // stop requests and the first failure. Each thread waits on a condition
  // of its own, announced only by the changes that can end its wait, so a
  // frame handed on wakes one thread, not all four:
  //   lentRead_      the caller: the lent frame was read (lent_ cleared);
  //   pictureWork_   the picture thread: a frame lent, a slot freed, a
  //                  failure, closing;
  //   picturesReady_ the video thread: a frame queued, the last queued;
  //   soundReady_    the sound thread: sound queued, closing.
  // A failure needs no wake of its own for the caller: the picture thread
  // it wakes gives the lent frame back.
  mutable std::mutex mutex_;
  std::condition_variable lentRead_, pictureWork_, picturesReady_, soundReady_;
  std::optional<Lent> lent_;
  std::deque<int> pictures_;                   // converted frames, in order
  std::deque<std::vector<float>> sound_;       // interleaved, in order
  std::vector<int> freeSlots_;
  bool closing_ = false;         // no more frames or sound come
  bool picturesEnded_ = false;   // the picture thread has queued its last frame
  std::string failure_;

  std::thread pictureThread_, videoThread_, soundThread_;
};

}  // namespace ostrel::media

// The opaque handle of the public header.
struct ExportWriter {
  ostrel::media::ExportFileWriter writer;
};
