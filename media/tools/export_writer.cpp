#include "tools/export_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "context/ffmpeg_messages.h"
#include "context/local_files.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace ostrel::media {
namespace {

// Encoder frames in the ring: one being filled by the picture thread, one
// queued, one in the encoder; more would only hold memory.
constexpr int kFrameSlots = 3;
// The audio frame size for encoders that take any (PCM).
constexpr int kAnyFrameSize = 1024;

// Encoders that copy each picture into frames of their own before the call
// that takes it returns (FFmpeg's wrappers hand them the planes), so 4:2:0
// in the caller's memory can go to them as it is. Others may keep the
// frame for later calls (hardware encoders, frame threads).
bool copiesWithinTheCall(const char* encoder) {
  for (const char* name : {"libx264", "libx265", "libvpx-vp9"}) {
    if (std::strcmp(encoder, name) == 0) return true;
  }
  return false;
}

bool isQuickTime(const AVOutputFormat& format) {
  return std::strcmp(format.name, "mov") == 0 || std::strcmp(format.name, "mp4") == 0 ||
         std::strcmp(format.name, "ipod") == 0;
}

}  // namespace

ExportFileWriter::~ExportFileWriter() { stopThreads(); }

void ExportFileWriter::startThreads() {
  if (video_) {
    pictureThread_ = std::thread([this] { convertPictures(); });
    videoThread_ = std::thread([this] { encodePictures(); });
  }
  if (audio_) soundThread_ = std::thread([this] { encodeSound(); });
}

// Each thread finishes what was handed over before it ends: the picture
// thread the lent frame, the encoder threads their queues.
void ExportFileWriter::stopThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  pictureWork_.notify_one();
  soundReady_.notify_one();
  for (std::thread* thread : {&pictureThread_, &videoThread_, &soundThread_}) {
    if (thread->joinable()) thread->join();
  }
}

void ExportFileWriter::open(const char* path, const ExportSettings& settings) {
  settings_ = settings;
  path_ = path;
  output_ = makeOutput(path, settings);
  AVColorSpace colorspace = AVCOL_SPC_BT709;
  // Width 0: the file is the sound alone.
  if (settings.width > 0) video_ = openVideoEncoder(settings, *output_, &colorspace);
  if (!settings.audioCodec.empty()) audio_ = openAudioEncoder(settings, *output_);
  for (AVCodecContext* encoder : {video_.get(), audio_.get()}) {
    if (!encoder) continue;
    AVStream* stream = avformat_new_stream(output_.get(), nullptr);
    if (!stream) throw std::bad_alloc();
    if (avcodec_parameters_from_context(stream->codecpar, encoder) < 0) throw std::bad_alloc();
    stream->time_base = encoder->time_base;
    // Stated in the file (Matroska's default duration), so that a reader
    // need not guess the rate from timestamps that the container rounds.
    if (encoder == video_.get()) stream->avg_frame_rate = settings.frameRate;
    (encoder == video_.get() ? videoStream_ : audioStream_) = stream;
  }
  if (video_) {
    rawPackets_ = std::strcmp(video_->codec->name, "rawvideo") == 0;
    lendToEncoder_ = video_->pix_fmt == AV_PIX_FMT_YUV420P && !(video_->active_thread_type & FF_THREAD_FRAME) &&
                     copiesWithinTheCall(video_->codec->name);
    look_ = {video_->pix_fmt, video_->colorspace, video_->color_primaries, video_->color_trc, video_->color_range,
             video_->codec->name};
    picture_ = std::make_unique<ExportPicture>(settings.width, settings.height, video_->pix_fmt, colorspace);
    prepareFrames();
    videoPacket_.reset(av_packet_alloc());
    if (!videoPacket_) throw std::bad_alloc();
  }
  if (audio_) {
    SwrContext* converter = nullptr;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, settings.audioChannels);
    const int made = swr_alloc_set_opts2(&converter, &audio_->ch_layout, audio_->sample_fmt, audio_->sample_rate,
                                         &layout, AV_SAMPLE_FMT_FLT, settings.audioRate, 0, nullptr);
    audioConverter_.reset(converter);
    if (made < 0 || swr_init(converter) < 0) {
      throw WriterFailure{kWriterRefused, "cannot convert the sound for " + std::string(audio_->codec->name)};
    }
    audioFifo_.reset(av_audio_fifo_alloc(audio_->sample_fmt, settings.audioChannels, kAnyFrameSize));
    audioFrame_.reset(av_frame_alloc());
    audioPacket_.reset(av_packet_alloc());
    if (!audioFifo_ || !audioFrame_ || !audioPacket_) throw std::bad_alloc();
  }

  const bool toFile = !(output_->oformat->flags & AVFMT_NOFILE);
  forgetFfmpegError();
  if (toFile) {
    if (const int opened = openLocalOutput(&output_->pb, path); opened < 0) {
      throw WriterFailure{kWriterOutputFailed, ffmpegReason(std::string("cannot create ") + path, opened)};
    }
  }
  // Matroska stores an Opus track's priming as its codec delay, which a
  // player subtracts from the block times: the blocks are written that much
  // later, so the first kept sample plays with the first picture. (FFmpeg's
  // default instead moves every stream later until the priming's negative
  // time fits, which puts the picture 7 ms after its sound.)
  const bool matroska =
      std::strcmp(output_->oformat->name, "matroska") == 0 || std::strcmp(output_->oformat->name, "webm") == 0;
  if (matroska) output_->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
  AVDictionary* options = nullptr;
  // The index first, so players start before the whole file is read.
  if (toFile && isQuickTime(*output_->oformat)) av_dict_set(&options, "movflags", "+faststart", 0);
  forgetFfmpegError();
  const int header = avformat_write_header(output_.get(), &options);
  av_dict_free(&options);
  if (header < 0) {
    throw WriterFailure{kWriterOutputFailed, ffmpegReason(std::string("cannot write the header of ") + path, header)};
  }
  // A muxer that takes a stream it cannot describe says so as an error and
  // writes on (MOV's codec tag check for raw video in a pixel format it has
  // no tag for: "yuv420p rawvideo cannot be written to mov, output file
  // will be unreadable"): the file would not read back, so it is refused
  // here, before any frame.
  if (const std::string said = lastFfmpegError(); !said.empty()) {
    const std::string held = video_ ? std::string(video_->codec->name) + " in " + av_get_pix_fmt_name(video_->pix_fmt)
                                    : std::string(audio_->codec->name);
    throw WriterFailure{kWriterRefused,
                        std::string("the ") + output_->oformat->name + " container cannot hold " + held + " (" + said + ")"};
  }
  if (matroska && audio_ && audio_->codec_id == AV_CODEC_ID_OPUS && audio_->initial_padding > 0) {
    audioShift_ = av_rescale_q(audio_->initial_padding, AVRational{1, audio_->sample_rate}, audioStream_->time_base);
  }
  startThreads();
}

void ExportFileWriter::prepareFrames() {
  if (rawPackets_) {
    // Packed exactly as raw video is stored, so the frame is the packet;
    // the padding takes swscale's whole-block writes past the last row.
    const int bytes = av_image_get_buffer_size(look_.format, settings_.width, settings_.height, 1);
    if (bytes > 0) rawBuffers_.reset(av_buffer_pool_init(size_t(bytes) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr));
  }
  for (int i = 0; i < kFrameSlots; ++i) {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw std::bad_alloc();
    frames_.push_back(std::move(frame));
    freeSlots_.push_back(i);
  }
}

int32_t ExportFileWriter::lendVideo(const uint8_t* pixels, CallerPixels layout, int32_t pitch, int64_t pts) {
  if (!video_) return kWriterRefused;  // a file of sound alone takes no pictures
  {
    std::unique_lock<std::mutex> lock(mutex_);
    lentRead_.wait(lock, [&] { return !lent_; });
    if (!failure_.empty()) return kWriterRefused;
    lent_ = Lent{pixels, layout, pitch, pts};
  }
  pictureWork_.notify_one();
  return 0;
}

int32_t ExportFileWriter::waitForLent() {
  std::unique_lock<std::mutex> lock(mutex_);
  lentRead_.wait(lock, [&] { return !lent_; });
  return failure_.empty() ? 0 : kWriterRefused;
}

int32_t ExportFileWriter::writeVideo(const uint8_t* pixels, CallerPixels layout, int32_t pitch, int64_t pts) {
  const int32_t lent = lendVideo(pixels, layout, pitch, pts);
  return lent != 0 ? lent : waitForLent();
}

int32_t ExportFileWriter::writeAudio(const float* interleaved, int32_t frames) {
  std::vector<float> samples(interleaved, interleaved + size_t(frames) * settings_.audioChannels);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failure_.empty()) return kWriterRefused;
    sound_.push_back(std::move(samples));
  }
  soundReady_.notify_one();
  return 0;
}

void ExportFileWriter::convertPictures() {
  for (;;) {
    Lent lent{};
    int slot = -1;
    bool wrapped = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      pictureWork_.wait(lock, [&] { return (lent_ && !lent_->inEncoder) || closing_; });
      if (!lent_ || lent_->inEncoder) {
        picturesEnded_ = true;
        lock.unlock();
        picturesReady_.notify_one();
        return;
      }
      lent = *lent_;
      pictureWork_.wait(lock, [&] { return !freeSlots_.empty() || !failure_.empty(); });
      if (failure_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
      }
      wrapped = slot >= 0 && lendToEncoder_ && lent.layout == CallerPixels::Yuv420p;
    }
    bool converted = false;
    if (slot >= 0) {
      try {
        converted = wrapped ? wrap(slot, lent) : convert(slot, lent);
      } catch (const std::bad_alloc&) {
        fail("out of memory");
      }
    }
    // A frame the encoder takes as it is stays lent until the encoder lets
    // go of it (releaseLent).
    const bool inEncoder = converted && wrapped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (inEncoder) {
        lent_->inEncoder = true;
      } else {
        lent_.reset();  // the caller's memory is its own again
      }
      if (converted) {
        pictures_.push_back(slot);
      } else if (slot >= 0) {
        freeSlots_.push_back(slot);
        if (failure_.empty()) failure_ = "cannot convert the picture for " + look_.encoderName;
      }
    }
    if (!inEncoder) lentRead_.notify_one();
    if (converted) picturesReady_.notify_one();
  }
}

void ExportFileWriter::releaseLent(void* writer, uint8_t*) {
  auto* self = static_cast<ExportFileWriter*>(writer);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lent_.reset();
  }
  self->lentRead_.notify_one();
}

bool ExportFileWriter::holdsLent(const AVFrame& frame) const {
  return frame.buf[0] && av_buffer_get_opaque(frame.buf[0]) == this;
}

bool ExportFileWriter::wrap(int slot, const Lent& lent) {
  AVFrame* frame = frames_[slot].get();
  av_frame_unref(frame);
  const size_t pitch = size_t(lent.pitch), rows = size_t(settings_.height);
  const size_t chromaPitch = (pitch + 1) / 2, chromaRows = (rows + 1) / 2;
  // Read only: an encoder that wanted to write into it would copy it first.
  uint8_t* pixels = const_cast<uint8_t*>(lent.pixels);
  frame->buf[0] = av_buffer_create(pixels, pitch * rows + 2 * chromaPitch * chromaRows, &releaseLent, this,
                                   AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) return false;
  frame->data[0] = pixels;
  frame->data[1] = pixels + pitch * rows;
  frame->data[2] = frame->data[1] + chromaPitch * chromaRows;
  frame->linesize[0] = lent.pitch;
  frame->linesize[1] = frame->linesize[2] = int(chromaPitch);
  frame->width = settings_.width;
  frame->height = settings_.height;
  frame->format = look_.format;
  stamp(*frame, lent.pts);
  return true;
}

bool ExportFileWriter::reusable(AVFrame& frame) {
  // A raw frame is a packet the muxer may hold, and it lets go of it
  // (after its last read) under muxMutex_: seen let go under the same lock,
  // that read comes before this frame's writes. FFmpeg's reference count
  // alone orders them too, but through atomics of its own that a thread
  // checker does not see.
  std::unique_lock<std::mutex> lock(muxMutex_, std::defer_lock);
  if (rawPackets_) lock.lock();
  return av_frame_is_writable(&frame) != 0;
}

bool ExportFileWriter::convert(int slot, const Lent& lent) {
  AVFrame* frame = frames_[slot].get();
  // The encoder or the muxer may still hold the frame's last picture: a
  // buffer of its own then (nothing to copy, every byte is written below).
  if (!frame->buf[0] || !reusable(*frame)) {
    av_frame_unref(frame);
    frame->width = settings_.width;
    frame->height = settings_.height;
    frame->format = look_.format;
    if (rawPackets_) {
      frame->buf[0] = rawBuffers_ ? av_buffer_pool_get(rawBuffers_.get()) : nullptr;
      if (frame->buf[0]) {
        av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, look_.format, settings_.width,
                             settings_.height, 1);
      }
    } else if (av_frame_get_buffer(frame, 0) < 0) {
      av_frame_unref(frame);
    }
  }
  if (!frame->buf[0] || !picture_->write(*frame, lent.pixels, lent.layout, lent.pitch)) return false;
  stamp(*frame, lent.pts);
  return true;
}

void ExportFileWriter::stamp(AVFrame& frame, int64_t pts) const {
  frame.pts = pts;
  // Some encoders (ProRes) write the tags of each frame into the stream.
  frame.colorspace = look_.colorspace;
  frame.color_primaries = look_.primaries;
  frame.color_trc = look_.transfer;
  frame.color_range = look_.range;
}

void ExportFileWriter::encodePictures() {
  for (;;) {
    int slot = -1;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      picturesReady_.wait(lock, [&] { return !pictures_.empty() || picturesEnded_; });
      if (pictures_.empty()) return;
      slot = pictures_.front();
      pictures_.pop_front();
    }
    AVFrame* frame = frames_[slot].get();
    const bool wrapsLent = holdsLent(*frame);
    if (!failed()) {
      try {
        encodeVideo(frame);
      } catch (const std::bad_alloc&) {
        fail("out of memory");
      }
    }
    // Gives the caller's frame back (releaseLent, which takes mutex_). An
    // encoder that kept it past the call gets copies from now on; this
    // frame goes back when the encoder lets go of it.
    const bool keptByEncoder = wrapsLent && av_buffer_get_ref_count(frame->buf[0]) > 1;
    if (wrapsLent) av_frame_unref(frame);
    bool noneWasFree = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (keptByEncoder) lendToEncoder_ = false;
      noneWasFree = freeSlots_.empty();
      freeSlots_.push_back(slot);
    }
    // The picture thread waits for a slot only while none is free.
    if (noneWasFree) pictureWork_.notify_one();
  }
}

void ExportFileWriter::encodeSound() {
  for (;;) {
    std::vector<float> samples;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      soundReady_.wait(lock, [&] { return !sound_.empty() || closing_; });
      if (sound_.empty()) return;
      samples = std::move(sound_.front());
      sound_.pop_front();
    }
    if (failed()) continue;
    try {
      encodeAudio(samples.data(), int(samples.size() / settings_.audioChannels));
    } catch (const std::bad_alloc&) {
      fail("out of memory");
    }
  }
}

void ExportFileWriter::encodeVideo(AVFrame* frame) {
  forgetFfmpegError();
  if (rawPackets_) {
    AVPacket* packet = videoPacket_.get();
    packet->buf = av_buffer_ref(frame->buf[0]);
    if (!packet->buf) throw std::bad_alloc();
    packet->data = frame->buf[0]->data;
    packet->size = av_image_get_buffer_size(video_->pix_fmt, settings_.width, settings_.height, 1);
    packet->pts = packet->dts = frame->pts;
    packet->duration = 1;
    packet->flags |= AV_PKT_FLAG_KEY;
    writePacket(packet, video_.get(), videoStream_);
    return;
  }
  if (const int sent = avcodec_send_frame(video_.get(), frame); sent < 0) {
    fail(ffmpegReason(std::string("the encoder ") + video_->codec->name + " refused a frame", sent));
    return;
  }
  drain(video_.get(), videoStream_, videoPacket_.get());
}

void ExportFileWriter::encodeAudio(const float* interleaved, int frames) {
  forgetFfmpegError();
  const int room = swr_get_out_samples(audioConverter_.get(), frames);
  if (room <= 0) return;
  uint8_t** data = nullptr;
  if (av_samples_alloc_array_and_samples(&data, nullptr, settings_.audioChannels, room, audio_->sample_fmt, 0) < 0) {
    throw std::bad_alloc();
  }
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(interleaved)};
  const int got = swr_convert(audioConverter_.get(), data, room, interleaved ? in : nullptr, frames);
  const bool kept = got <= 0 || av_audio_fifo_write(audioFifo_.get(), reinterpret_cast<void**>(data), got) == got;
  av_freep(&data[0]);
  av_freep(&data);
  if (!kept) throw std::bad_alloc();
  encodeAudioFrames(false);
}

void ExportFileWriter::encodeAudioFrames(bool final) {
  const bool anySize = audio_->frame_size <= 0 || (audio_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  const int frameSize = anySize ? kAnyFrameSize : audio_->frame_size;
  while (!failed()) {
    const int queued = av_audio_fifo_size(audioFifo_.get());
    if (queued <= 0 || (queued < frameSize && !final)) return;
    AVFrame* frame = audioFrame_.get();
    av_frame_unref(frame);
    // A short last frame is allowed where the encoder says so; otherwise it
    // is padded with silence, and the samples counted are the real ones.
    const bool shortLast = anySize || (audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    const int count = std::min(queued, frameSize);
    frame->nb_samples = shortLast ? count : frameSize;
    frame->format = audio_->sample_fmt;
    frame->sample_rate = audio_->sample_rate;
    if (av_channel_layout_copy(&frame->ch_layout, &audio_->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
      throw std::bad_alloc();
    }
    if (count < frame->nb_samples) {
      av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, settings_.audioChannels, audio_->sample_fmt);
    }
    av_audio_fifo_read(audioFifo_.get(), reinterpret_cast<void**>(frame->extended_data), count);
    frame->pts = audioPts_;
    audioPts_ += count;
    audioSamples_ += count;
    if (const int sent = avcodec_send_frame(audio_.get(), frame); sent < 0) {
      fail(ffmpegReason(std::string("the encoder ") + audio_->codec->name + " refused the sound", sent));
      return;
    }
    drain(audio_.get(), audioStream_, audioPacket_.get());
  }
}

void ExportFileWriter::drain(AVCodecContext* encoder, AVStream* stream, AVPacket* packet) {
  for (;;) {
    const int received = avcodec_receive_packet(encoder, packet);
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    if (received < 0) {
      fail(ffmpegReason(std::string("the encoder ") + encoder->codec->name + " failed", received));
      return;
    }
    writePacket(packet, encoder, stream);
    if (failed()) return;
  }
}

void ExportFileWriter::writePacket(AVPacket* packet, AVCodecContext* encoder, AVStream* stream) {
  const bool isVideo = stream == videoStream_;
  if (isVideo && packet->duration <= 0) packet->duration = 1;
  av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
  if (!isVideo && audioShift_ != 0) {
    if (packet->pts != AV_NOPTS_VALUE) packet->pts += audioShift_;
    if (packet->dts != AV_NOPTS_VALUE) packet->dts += audioShift_;
  }
  packet->stream_index = stream->index;
  std::unique_lock<std::mutex> lock(muxMutex_);
  if (packet->pts != AV_NOPTS_VALUE) {
    endTicks_ = std::max(endTicks_, av_rescale_q(packet->pts + std::max<int64_t>(0, packet->duration),
                                                 stream->time_base, AV_TIME_BASE_Q));
  }
  if (isVideo) ++videoFrames_;
  forgetFfmpegError();
  const int status = av_interleaved_write_frame(output_.get(), packet);
  lock.unlock();
  av_packet_unref(packet);
  if (status < 0) fail(ffmpegReason("cannot write " + path_, status));
}

int32_t ExportFileWriter::close(WrittenFile& written) {
  stopThreads();
  forgetFfmpegError();
  try {
    if (!failed() && video_ && !rawPackets_ && avcodec_send_frame(video_.get(), nullptr) >= 0) {
      drain(video_.get(), videoStream_, videoPacket_.get());
    }
    if (!failed() && audio_) {
      // A resampler holds the last few samples back until it is flushed.
      if (settings_.audioFileRate != settings_.audioRate) encodeAudio(nullptr, 0);
      encodeAudioFrames(true);
      if (!failed() && avcodec_send_frame(audio_.get(), nullptr) >= 0) {
        drain(audio_.get(), audioStream_, audioPacket_.get());
      }
    }
  } catch (const std::bad_alloc&) {
    fail("out of memory");
  }
  // The trailer holds an MP4's index: without it the file does not play.
  if (!failed()) {
    if (const int status = av_write_trailer(output_.get()); status < 0) {
      fail(ffmpegReason("cannot finish " + path_ + " (its index)", status));
    }
  }
  const bool toFile = !(output_->oformat->flags & AVFMT_NOFILE);
  if (toFile && output_->pb) {
    if (const int status = avio_closep(&output_->pb); status < 0 && !failed()) {
      fail(ffmpegReason("cannot close " + path_, status));
    }
  }
  written.videoFrames = videoFrames_;
  written.audioSamples = audioSamples_;
  written.durationSeconds = double(endTicks_) / AV_TIME_BASE;
  std::error_code error;
  written.bytes = toFile ? int64_t(std::filesystem::file_size(path_, error)) : 0;
  if (error) written.bytes = 0;
  return failed() ? kWriterRefused : 0;
}

// Wakes the picture thread if it waits for a slot, so that it gives the
// lent frame back and the caller learns of the failure.
void ExportFileWriter::fail(std::string message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty()) failure_ = std::move(message);
  }
  pictureWork_.notify_one();
}

bool ExportFileWriter::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !failure_.empty();
}

std::string ExportFileWriter::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

}  // namespace ostrel::media
