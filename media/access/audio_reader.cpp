#include "access/audio_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "context/local_files.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
}

namespace ostrel::media {
namespace {

// Timestamps within this of where the samples already reach follow on from
// them: containers round times (Matroska to milliseconds) and encoders
// stamp frames loosely. A larger jump is a gap (silence) or an overlap
// (dropped).
constexpr double kTimestampJitterSeconds = 0.040;
// Decoded before a seek target beyond the codec's own pre-roll: an AAC or
// MP3 decoder needs a frame or two before its output is the sound (MDCT
// overlap, the MP3 bit reservoir).
constexpr int64_t kSeekMarginSamples = kReaderRate / 10;
// A demuxer that lands after the target is asked again this many times from
// further back (each time 4 x as far), then from the start.
constexpr int kSeekRetries = 4;
// A gap up to this long is filled with silence in the pending samples; a
// longer one (a broken timestamp) waits until the reader gets there.
constexpr int64_t kLongestFilledGap = int64_t{10} * kReaderRate;
// The end is found by decoding the stream's last seconds from an estimate
// of its duration; containers estimate to well within this.
constexpr int64_t kEndProbeSamples = int64_t{3} * kReaderRate;

// A seek this far ahead of the position decodes on instead.
constexpr int64_t kDecodeOnSamples = kReaderRate;

constexpr AVRational kOutputTimeBase{1, kReaderRate};

// AAC-LC decoders give this many samples of priming before the sound (the
// encoder delay FFmpeg's, and most, AAC encoders write; an MP4 edit list
// names it when the muxer wrote one).
constexpr int kAacPrimingSamples = 1024;
// FFmpeg's profile numbers (FF_PROFILE_*, AV_PROFILE_* from FFmpeg 6.1 on).
constexpr int kProfileAacLow = 1;
constexpr int kProfileUnknown = -99;

// Containers whose timestamps count an AAC stream from its first decoded
// sample, priming included, unless an edit list moves it: MP4 and MOV
// without an edit list, and raw ADTS, which has no timestamps of its own.
bool timesAacPrimingAsSound(const AVFormatContext& input, const AVCodecParameters& codec) {
  if (codec.codec_id != AV_CODEC_ID_AAC) return false;
  if (codec.profile != kProfileAacLow && codec.profile != kProfileUnknown) return false;
  const char* name = input.iformat ? input.iformat->name : "";
  return std::strcmp(name, "mov,mp4,m4a,3gp,3g2,mj2") == 0 || std::strcmp(name, "aac") == 0;
}

// The samples a packet tells the decoder to drop from its start (0: none).
int64_t startSkipOf(const AVPacket& packet) {
  size_t size = 0;
  const uint8_t* data = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
  return data && size >= 10 ? AV_RL32(data) : 0;
}

}  // namespace

int32_t AudioStreamReader::open(const char* path) {
  path_ = path;
  if (const int32_t rc = openInput(); rc != 0) return rc;
  frame_.reset(av_frame_alloc());
  held_.reset(av_frame_alloc());
  packet_.reset(av_packet_alloc());
  if (!frame_ || !held_ || !packet_) return -7;
  if (const int32_t rc = openDecoder(); rc != 0) return rc;
  span_.sourceRate = decoder_->sample_rate;
  span_.sourceChannels = decoder_->ch_layout.nb_channels;
  // The first frame says where the sound begins; it stays pending for the
  // first read.
  position_ = INT64_MIN;
  while (pendingFrames() == 0 && decodeFrame()) {
  }
  if (resamplerFailed_) return -6;
  if (pendingFrames() == 0) {
    endKnown_ = true;
    position_ = 0;
    return 0;
  }
  span_.firstSample = position_ = pendingStart_;
  return 0;
}

int32_t AudioStreamReader::openInput() {
  stream_ = nullptr;
  input_.reset();
  AVFormatContext* opened = nullptr;
  if (openLocalInput(&opened, path_.c_str()) < 0) return -2;
  input_.reset(opened);
  if (avformat_find_stream_info(input_.get(), nullptr) < 0) return -3;
  const int index = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return -4;
  // Opened again, the file gives the same streams in the same order.
  if (streamIndex_ >= 0 && index != streamIndex_) return -4;
  streamIndex_ = index;
  stream_ = input_->streams[index];
  videoIndex_ = -1;
  for (unsigned i = 0; i < input_->nb_streams; ++i) {
    const AVStream& other = *input_->streams[i];
    if (videoIndex_ < 0 && other.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
        !(other.disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      videoIndex_ = static_cast<int>(i);
    }
    // Packets of the other streams are skipped by the demuxer itself.
    if (static_cast<int>(i) != index) input_->streams[i]->discard = AVDISCARD_ALL;
  }
  return 0;
}

int32_t AudioStreamReader::openDecoder() {
  const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
  if (!codec) return -5;
  decoder_.reset(avcodec_alloc_context3(codec));
  if (!decoder_) return -7;
  if (avcodec_parameters_to_context(decoder_.get(), stream_->codecpar) < 0) return -5;
  // The decoder moves the timestamps of the frames it trims (priming, Opus
  // pre-skip) by what it dropped, in this time base.
  decoder_->pkt_timebase = stream_->time_base;
  if (avcodec_open2(decoder_.get(), codec, nullptr) < 0) return -5;
  resampler_.reset();
  return 0;
}

bool AudioStreamReader::restartAt(int64_t at) {
  pending_.clear();
  pendingStart_ = 0;
  av_frame_unref(held_.get());
  started_ = false;
  dropOutput_ = 0;
  inputEnded_ = drained_ = false;
  decodedEnd_ = INT64_MIN;
  skipBefore_ = INT64_MIN;
  if (!positionInput(at)) return false;
  // A fresh decoder: the codec's start-of-stream handling (Opus pre-skip)
  // applies again, and nothing of before the seek is left in it.
  return openDecoder() == 0;
}

bool AudioStreamReader::positionInput(int64_t at) {
  const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
  // The stream's times run later than its sound by an encoder delay the
  // container counts as sound (timeShift_).
  const int64_t ts =
      at == INT64_MIN ? start : std::max(start, av_rescale_q(at, kOutputTimeBase, stream_->time_base) + timeShift_);
  // By the sound's own index.
  if (av_seek_frame(input_.get(), stream_->index, ts, AVSEEK_FLAG_BACKWARD) >= 0) return true;
  if (at == INT64_MIN && avformat_seek_file(input_.get(), stream_->index, INT64_MIN, ts, ts, 0) >= 0) return true;
  // A sound without an index (Matroska whose cues list only the video, as
  // most muxers write them, and whose sound blocks carry no key flag; a
  // sound that starts after the target): FFmpeg refuses to seek it. The
  // file is positioned by its video's index instead, at or before the
  // target, and the packets before it are passed over undecoded. Not for
  // the start: a video's first cue may lie after sound that starts before
  // the first picture.
  if (at != INT64_MIN && videoIndex_ >= 0) {
    const AVStream& video = *input_->streams[videoIndex_];
    const int64_t videoTs = av_rescale_q(at, kOutputTimeBase, video.time_base);
    if (av_seek_frame(input_.get(), videoIndex_, videoTs, AVSEEK_FLAG_BACKWARD) >= 0) {
      skipBefore_ = ts;
      return true;
    }
  }
  // Last, the file opened anew reads from its very start: always possible,
  // and only the packets from the target on are decoded.
  if (openInput() != 0) return false;
  if (at != INT64_MIN) skipBefore_ = ts;
  return true;
}

const AudioStreamSpan& AudioStreamReader::span() {
  if (!endKnown_) findEnd();
  return span_;
}

void AudioStreamReader::findEnd() {
  endKnown_ = true;
  span_.endSample = span_.firstSample;
  AudioStreamReader probe;
  if (probe.open(path_.c_str()) != 0) return;
  int64_t estimate = INT64_MIN;
  if (stream_->duration > 0) {
    const int64_t start = stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time : 0;
    estimate = av_rescale_q(start + stream_->duration, stream_->time_base, kOutputTimeBase);
  } else if (input_->duration > 0) {
    const int64_t start = input_->start_time != AV_NOPTS_VALUE ? input_->start_time : 0;
    estimate = av_rescale_q(start + input_->duration, AV_TIME_BASE_Q, kOutputTimeBase);
  }
  const bool near = estimate != INT64_MIN && probe.restartAt(std::max(span_.firstSample, estimate - kEndProbeSamples));
  if (near) probe.decodeToEnd();
  // No estimate (what the probe decoded on opening is only the first
  // frame), or it was past the end: the whole stream.
  if ((!near || probe.decodedEnd_ == INT64_MIN) && probe.restartAt(INT64_MIN)) probe.decodeToEnd();
  if (probe.decodedEnd_ != INT64_MIN) span_.endSample = std::max(span_.firstSample, probe.decodedEnd_);
}

void AudioStreamReader::decodeToEnd() {
  while (decodeFrame()) {
    dropPending();
    if (held_->nb_samples > 0) {
      convert(held_.get());
      av_frame_unref(held_.get());
    }
  }
}

int32_t AudioStreamReader::seek(int64_t target) {
  // A little ahead of the position: decoding on is cheaper than a seek, and
  // gives the same samples.
  if (target >= position_ && target - position_ <= kDecodeOnSamples && !drained_) {
    position_ = target;
    return 0;
  }
  int64_t back = kSeekMarginSamples;
  if (stream_->codecpar->seek_preroll > 0 && span_.sourceRate > 0) {
    back += av_rescale(stream_->codecpar->seek_preroll, kReaderRate, span_.sourceRate);
  }
  for (int attempt = 0;; ++attempt) {
    const bool fromStart = target - back <= span_.firstSample || attempt >= kSeekRetries;
    if (!restartAt(fromStart ? INT64_MIN : target - back)) return -20;
    position_ = target;
    // Past the end: reads give silence and report the end.
    if (!fill()) return resamplerFailed_ ? -6 : 0;
    if (pendingStart_ <= target || fromStart) return 0;
    back *= 4;
  }
}

int32_t AudioStreamReader::read(float* interleaved, int32_t frames, int32_t* soundFrames) {
  const int64_t start = position_;
  bool ended = false;
  int64_t done = 0;
  while (done < frames) {
    if (needsMore() && !fill()) {
      ended = true;
      break;
    }
    int64_t count;
    float* out = interleaved + done * kReaderChannels;
    if (position_ < pendingStart_) {
      count = std::min(pendingStart_ - position_, frames - done);
      std::fill(out, out + count * kReaderChannels, 0.0f);
    } else {
      const int64_t offset = position_ - pendingStart_;
      count = std::min(pendingFrames() - offset, frames - done);
      std::memcpy(out, pending_.data() + offset * kReaderChannels, count * kReaderChannels * sizeof(float));
    }
    done += count;
    position_ += count;
  }
  if (resamplerFailed_) return -6;
  std::fill(interleaved + done * kReaderChannels, interleaved + int64_t{frames} * kReaderChannels, 0.0f);
  position_ = start + frames;
  if (!ended) {
    if (soundFrames) *soundFrames = frames;
    return kAudioReadDelivered;
  }
  // Decoded to the end since the last seek: that is where the sound ends.
  if (decodedEnd_ != INT64_MIN && !endKnown_) {
    endKnown_ = true;
    span_.endSample = std::max(span_.firstSample, decodedEnd_);
  }
  if (soundFrames) *soundFrames = static_cast<int32_t>(std::clamp<int64_t>(span().endSample - start, 0, frames));
  return kAudioReadEnded;
}

bool AudioStreamReader::fill() {
  compact();
  while (needsMore()) {
    if (held_->nb_samples > 0) {
      takeHeld();
      continue;
    }
    if (resamplerFailed_ || !decodeFrame()) return false;
    compact();
  }
  return true;
}

void AudioStreamReader::compact() {
  if (position_ <= pendingStart_) return;
  const int64_t used = std::min(position_ - pendingStart_, pendingFrames());
  pending_.erase(pending_.begin(), pending_.begin() + used * kReaderChannels);
  pendingStart_ += used;
}

void AudioStreamReader::takeHeld() {
  if (held_->nb_samples <= 0) return;
  dropPending();
  convert(held_.get());
  av_frame_unref(held_.get());
}

void AudioStreamReader::dropPending() {
  pendingStart_ += pendingFrames();
  pending_.clear();
}

bool AudioStreamReader::decodeFrame() {
  for (;;) {
    const int received = avcodec_receive_frame(decoder_.get(), frame_.get());
    if (received == 0) {
      convert(frame_.get());
      av_frame_unref(frame_.get());
      return true;
    }
    if (received == AVERROR_EOF || inputEnded_) {
      // The decoder is empty: what the converter still holds is the
      // stream's last sound.
      if (drained_) return false;
      drained_ = true;
      drainResampler();
      return true;
    }
    // Otherwise it wants more input (or failed on a damaged packet, which
    // is skipped like a refused one).
    if (av_read_frame(input_.get(), packet_.get()) < 0) {
      // A read error ends the stream like its end.
      inputEnded_ = true;
      avcodec_send_packet(decoder_.get(), nullptr);
      continue;
    }
    // A packet the decoder refuses (damaged) is skipped; so is one that
    // ends before the target of a seek that read from further back.
    if (packet_->stream_index == stream_->index && !beforeTarget(*packet_)) {
      skipBefore_ = INT64_MIN;
      if (!startSeen_) takeStartSkip(*packet_);
      if (primingToSkip_ > 0 && packet_->pts == startPts_) addPrimingSkip(packet_.get());
      avcodec_send_packet(decoder_.get(), packet_.get());
    }
    av_packet_unref(packet_.get());
  }
}

bool AudioStreamReader::beforeTarget(const AVPacket& packet) const {
  if (skipBefore_ == INT64_MIN || packet.pts == AV_NOPTS_VALUE) return false;
  return packet.pts + std::max<int64_t>(0, packet.duration) < skipBefore_;
}

void AudioStreamReader::takeStartSkip(const AVPacket& packet) {
  startSeen_ = true;
  const int rate = stream_->codecpar->sample_rate;
  if (rate <= 0 || packet.pts == AV_NOPTS_VALUE) return;
  int64_t delay = startSkipOf(packet);
  if (delay == 0 && packet.pts >= 0 && timesAacPrimingAsSound(*input_, *stream_->codecpar)) {
    // No edit list names the priming: the decoder is told to drop it, and
    // the stream's first packet is where the sound starts.
    primingToSkip_ = stream_->codecpar->initial_padding > 0 ? stream_->codecpar->initial_padding
                                                              : kAacPrimingSamples;
    startPts_ = packet.pts;
    delay = primingToSkip_;
  } else if (delay == 0 || packet.pts != 0) {
    // The container timed the delay before its start (a negative first
    // time: edit lists, Ogg pre-skip) or names none: FFmpeg's times hold.
    return;
  }
  // The delay is counted from 0 as if it were sound (an MP3's LAME header,
  // the AAC priming above): the decoder drops it and moves the frame's time
  // on by it, and the shift moves the stream back so that its first sample
  // lies at the first packet's time, as the ffmpeg program places it.
  timeShift_ = av_rescale_q(delay, AVRational{1, rate}, stream_->time_base);
}

void AudioStreamReader::addPrimingSkip(AVPacket* packet) const {
  if (startSkipOf(*packet) != 0) return;
  uint8_t* data = av_packet_new_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
  if (!data) return;
  AV_WL32(data, static_cast<uint32_t>(primingToSkip_));
  AV_WL32(data + 4, 0);
  data[8] = data[9] = 0;
}

bool AudioStreamReader::makeResampler(const AVFrame& frame) {
  AVChannelLayout in{};
  if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0) {
    av_channel_layout_default(&in, std::max(1, frame.ch_layout.nb_channels));
  } else if (av_channel_layout_copy(&in, &frame.ch_layout) < 0) {
    return false;
  }
  AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* made = nullptr;
  const bool ok = swr_alloc_set_opts2(&made, &out, AV_SAMPLE_FMT_FLT, kReaderRate, &in,
                                      static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                                      nullptr) >= 0 &&
                  swr_init(made) >= 0;
  av_channel_layout_uninit(&in);
  resampler_.reset(made);
  if (!ok) {
    resampler_.reset();
    return false;
  }
  resamplerRate_ = frame.sample_rate;
  resamplerFormat_ = frame.format;
  av_channel_layout_uninit(&resamplerLayout_);
  return av_channel_layout_copy(&resamplerLayout_, &frame.ch_layout) >= 0;
}

void AudioStreamReader::convert(AVFrame* frame) {
  if (frame->nb_samples <= 0 || frame->sample_rate <= 0) return;
  if (!resampler_ || frame->sample_rate != resamplerRate_ || frame->format != resamplerFormat_ ||
      av_channel_layout_compare(&frame->ch_layout, &resamplerLayout_) != 0) {
    // The stream changed its format: what the old converter holds comes
    // first, then a new run.
    if (resampler_) drainResampler();
    started_ = false;
    if (!makeResampler(*frame)) {
      resamplerFailed_ = true;
      return;
    }
  }
  const int rate = frame->sample_rate;
  int64_t first;
  int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
  if (pts != AV_NOPTS_VALUE) {
    pts -= timeShift_;
    first = av_rescale_q_rnd(pts, stream_->time_base, AVRational{1, rate},
                             static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  } else {
    first = started_ ? sourceOrigin_ + sourceFed_ : 0;
  }
  if (started_) {
    const int64_t expected = sourceOrigin_ + sourceFed_;
    const int64_t jitter = std::llround(rate * kTimestampJitterSeconds);
    if (std::llabs(first - expected) <= jitter) {
      first = expected;
    } else {
      drainResampler();
      started_ = false;
    }
  }
  int skip = 0;
  if (!started_) {
    // A run starts on a source sample that falls on an output sample (for
    // 44.1 kHz every 147th), so that its output samples lie on the same
    // grid whatever the seek: a read after a seek gives the samples a read
    // from the start gives there, not ones a fraction of a sample off.
    // The grid is anchored at the stream's first sample, where a read from
    // the start begins.
    if (anchorRate_ != rate) {
      anchorRate_ = rate;
      sourceAnchor_ = first;
      outputAnchor_ = av_rescale_rnd(first, kReaderRate, rate, AV_ROUND_NEAR_INF);
    }
    const int64_t unit = rate / std::gcd(rate, kReaderRate);
    const int64_t units = (first - sourceAnchor_ + unit - 1) / unit;  // rounds towards 0: the anchor is first
    const int64_t aligned = sourceAnchor_ + std::max<int64_t>(0, units) * unit;
    skip = static_cast<int>(std::min<int64_t>(aligned - first, INT32_MAX));
    if (skip >= frame->nb_samples) return;
    const int64_t outputStart = outputAnchor_ + (aligned - sourceAnchor_) / unit * (kReaderRate / std::gcd(rate, kReaderRate));
    const int64_t pendingEnd = pendingStart_ + pendingFrames();
    if (pendingFrames() > 0 && outputStart > pendingEnd + kLongestFilledGap) {
      av_frame_move_ref(held_.get(), frame);
      return;
    }
    startRun(aligned, outputStart);
  }
  if (skip == 0) {
    feed(frame->extended_data, frame->nb_samples);
    return;
  }
  const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format);
  const size_t step = static_cast<size_t>(skip) * av_get_bytes_per_sample(format) * (planar ? 1 : channels);
  std::vector<const uint8_t*> planes(planar ? channels : 1);
  for (size_t i = 0; i < planes.size(); ++i) planes[i] = frame->extended_data[i] + step;
  feed(planes.data(), frame->nb_samples - skip);
}

void AudioStreamReader::startRun(int64_t sourceStart, int64_t outputStart) {
  const int64_t pendingEnd = pendingStart_ + pendingFrames();
  dropOutput_ = 0;
  if (pendingFrames() == 0) {
    pendingStart_ = outputStart;
  } else if (outputStart > pendingEnd) {
    pending_.resize(pending_.size() + (outputStart - pendingEnd) * kReaderChannels, 0.0f);
  } else {
    dropOutput_ = pendingEnd - outputStart;
  }
  started_ = true;
  sourceOrigin_ = sourceStart;
  sourceFed_ = 0;
}

void AudioStreamReader::feed(const uint8_t* const* data, int count) {
  const int room = swr_get_out_samples(resampler_.get(), count);
  if (room <= 0) return;
  converted_.resize(static_cast<size_t>(room) * kReaderChannels);
  uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(converted_.data())};
  const int got = swr_convert(resampler_.get(), planes, room, const_cast<const uint8_t**>(data), count);
  if (data) sourceFed_ += count;
  if (got > 0) append(converted_.data(), got);
}

void AudioStreamReader::drainResampler() {
  if (!resampler_) return;
  // Each round returns what is buffered; the bound only guards the loop.
  for (int round = 0; round < 16 && swr_get_delay(resampler_.get(), kReaderRate) > 0; ++round) {
    feed(nullptr, 0);
  }
}

void AudioStreamReader::append(const float* samples, int64_t frames) {
  const int64_t dropped = std::min(dropOutput_, frames);
  dropOutput_ -= dropped;
  pending_.insert(pending_.end(), samples + dropped * kReaderChannels, samples + frames * kReaderChannels);
  if (pendingFrames() > 0) decodedEnd_ = std::max(decodedEnd_, pendingStart_ + pendingFrames());
}

}  // namespace ostrel::media
