// The export writer: encodes composed frames and the sound beside them and
// muxes both into the output file in this process.
//
// Threads. The caller's thread (the export's render thread) converts each
// frame straight from its memory into one of a few encoder frames (with the
// writer's band workers) and queues it; the writer's encoder thread encodes
// the queued frames and sound and writes the packets, so encoding overlaps
// the composing of the next frames. The encoder thread alone touches the
// encoders and the muxer until close, which joins it and finishes the file
// on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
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

  // 0, or kWriterRefused once the writer has failed (see failure()).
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
  struct Job {
    int slot = -1;               // a queued frame, or -1 for sound
    std::vector<float> samples;  // interleaved, for sound
  };

  void prepareFrames();
  bool takeFreeSlot(int& slot);
  void run();
  // On the encoder thread, and after it ended on the closing thread.
  void encodeVideo(AVFrame* frame);
  void encodeAudio(const float* interleaved, int frames);
  void encodeAudioFrames(bool final);
  void drain(AVCodecContext* encoder, AVStream* stream);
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
  // Added to the sound's packet times (the stream's time base): an Opus
  // track's codec delay in Matroska.
  int64_t audioShift_ = 0;
  std::unique_ptr<ExportPicture> picture_;
  std::vector<FramePtr> frames_;

  // Encoder thread only (then the closing thread).
  SwrContextPtr audioConverter_;
  std::unique_ptr<AVAudioFifo, AudioFifoFreer> audioFifo_;
  FramePtr audioFrame_;
  PacketPtr packet_;
  int64_t audioPts_ = 0;
  WrittenFile written_;
  int64_t endTicks_ = 0;  // the latest packet end, in AV_TIME_BASE units

  // Guarded by mutex_: the queue, the free frames, the stop request and the
  // first failure.
  mutable std::mutex mutex_;
  std::condition_variable jobQueued_, slotFreed_;
  std::deque<Job> jobs_;
  std::vector<int> freeSlots_;
  bool closing_ = false;
  std::string failure_;

  std::thread encoderThread_;
};

}  // namespace ostrel::media

// The opaque handle of the public header.
struct ExportWriter {
  ostrel::media::ExportFileWriter writer;
};
