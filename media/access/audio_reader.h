// A file's sound as the export and the mixer take it: interleaved float
// stereo at 48 kHz, positioned on the file's own time line to the sample.
//
// Output sample s is the sound heard at s / 48000 seconds on the stream's
// time line (the time line of the frame readers' seconds). Where the file has
// no sound (before a track that starts late, in a gap, after its end) the
// reader gives silence, so a caller can place the samples by index alone.
// A seek goes back by the codec's seek pre-roll (Opus: 80 ms) and a margin,
// decodes from there and drops what lies before the target; from a file's
// start the decoder drops only the codec's own priming (Opus pre-skip, AAC
// priming by the container's edit list, an MP3's encoder delay, the AAC
// priming of an MP4 without an edit list), so the first audible sample is
// kept, at the time the container gives the stream's start.
#pragma once

#include <cstdint>
#include <climits>
#include <string>
#include <vector>

#include "context/ffmpeg_ptr.h"

namespace ostrel::media {

inline constexpr int kReaderRate = 48000;
inline constexpr int kReaderChannels = 2;

inline constexpr int32_t kAudioReadDelivered = 1;
inline constexpr int32_t kAudioReadEnded = 2;

// The file's sound stream and where it really lies, in output samples.
struct AudioStreamSpan {
  int sourceRate = 0;
  int sourceChannels = 0;
  int64_t firstSample = 0;  // the first decoded sample (after the codec's priming)
  int64_t endSample = 0;    // one past the last decoded sample
};

class AudioStreamReader {
 public:
  AudioStreamReader() = default;
  AudioStreamReader(const AudioStreamReader&) = delete;
  AudioStreamReader& operator=(const AudioStreamReader&) = delete;
  ~AudioStreamReader() { av_channel_layout_uninit(&resamplerLayout_); }

  // 0, or the result codes of OpenAudioReader.
  int32_t open(const char* path);

  // The stream's span. The end is found by decoding the stream's last
  // seconds with a demuxer of its own, once, on the first call.
  const AudioStreamSpan& span();

  // Positions the next read at output sample `target`.
  int32_t seek(int64_t target);

  // Writes `frames` interleaved stereo frames from the current position;
  // what lies outside the sound is silence. *soundFrames (may be null)
  // receives how many of them lie before the stream's end.
  int32_t read(float* interleaved, int32_t frames, int32_t* soundFrames);

 private:
  // Opens the file's demuxer (again), with the sound's stream at the index
  // it had; 0 or the results of OpenAudioReader.
  int32_t openInput();
  int32_t openDecoder();
  // Where the first packet's skip (encoder delay) is timed from; see
  // timeShift_. Called on the stream's first packet.
  void takeStartSkip(const AVPacket& packet);
  // Tells the decoder to drop primingToSkip_ samples of the stream's first
  // packet.
  void addPrimingSkip(AVPacket* packet) const;
  // Back to the stream at output sample `at` (its start for INT64_MIN),
  // with a fresh decoder. False when the file cannot be read again.
  bool restartAt(int64_t at);
  // Puts the demuxer at or before `at`: by the sound's index, else by the
  // video's (passing over the packets before `at`), else from the file's
  // start by opening it anew.
  bool positionInput(int64_t at);
  // A packet of the stream that ends before skipBefore_.
  bool beforeTarget(const AVPacket& packet) const;
  // Decodes and resamples until `pending_` reaches past `position_`; false
  // once the stream has ended.
  bool fill();
  // One decoded frame (or the drained converter) into `pending_`; false at
  // the end of the stream.
  bool decodeFrame();
  // Decodes to the stream's end, keeping only where it ends.
  void decodeToEnd();
  void convert(AVFrame* frame);
  bool makeResampler(const AVFrame& frame);
  void startRun(int64_t sourceStart, int64_t outputStart);
  void feed(const uint8_t* const* data, int count);
  void drainResampler();
  void append(const float* samples, int64_t frames);
  void takeHeld();
  void dropPending();
  bool needsMore() const { return pendingFrames() == 0 || pendingStart_ + pendingFrames() <= position_; }
  void compact();
  void findEnd();
  int64_t pendingFrames() const { return static_cast<int64_t>(pending_.size() / kReaderChannels); }

  FormatContextPtr input_;
  CodecContextPtr decoder_;
  SwrContextPtr resampler_;
  FramePtr frame_;
  FramePtr held_;  // a frame after a long gap, waiting until `pending_` is read
  PacketPtr packet_;
  // What the converter was made for.
  int resamplerRate_ = 0;
  int resamplerFormat_ = -1;
  AVChannelLayout resamplerLayout_{};
  bool resamplerFailed_ = false;
  AVStream* stream_ = nullptr;  // borrowed from input_
  int streamIndex_ = -1;
  int videoIndex_ = -1;  // the file's video stream, -1 without one
  // Packets of the stream that end before this time (its time base) are
  // not decoded, until the first one that does not; INT64_MIN: all are.
  int64_t skipBefore_ = INT64_MIN;
  std::string path_;
  AudioStreamSpan span_;
  bool endKnown_ = false;

  // Subtracted from every frame's timestamp (stream time base): the encoder
  // delay that the container counted from 0 as if it were sound (an MP3's
  // LAME delay, the AAC priming of an MP4 without an edit list), so that the
  // first sample after it lies where the stream starts. 0 where the
  // container timed the delay before its start (edit lists, Ogg, Matroska).
  int64_t timeShift_ = 0;
  // Samples of AAC priming the decoder is told to drop from the stream's
  // first packet (at startPts_), where the container names none.
  int primingToSkip_ = 0;
  int64_t startPts_ = AV_NOPTS_VALUE;
  bool startSeen_ = false;  // the stream's first packet was looked at

  // The next output sample the caller reads.
  int64_t position_ = 0;
  // Resampled samples, the first at output sample pendingStart_.
  std::vector<float> pending_;
  std::vector<float> converted_;  // the converter's output of one call
  int64_t pendingStart_ = 0;
  // Where the samples decoded since the last seek end (INT64_MIN: none yet).
  int64_t decodedEnd_ = INT64_MIN;
  // The converter's current run: source samples (at the source rate) fed
  // since sourceOrigin_, following on from each other; unset after a seek
  // and after a jump in the timestamps. The first dropOutput_ samples it
  // returns lie under samples already pending and are dropped.
  bool started_ = false;
  int64_t sourceOrigin_ = 0;
  int64_t sourceFed_ = 0;
  int64_t dropOutput_ = 0;
  // The source sample a run starts on lies a whole number of grid steps
  // after the stream's first sample (sourceAnchor_, at the source rate
  // anchorRate_), which is output sample outputAnchor_.
  int anchorRate_ = 0;
  int64_t sourceAnchor_ = 0;
  int64_t outputAnchor_ = 0;
  bool inputEnded_ = false;
  bool drained_ = false;
};

}  // namespace ostrel::media

// The opaque handle of the public header.
struct AudioReader {
  ostrel::media::AudioStreamReader reader;
};
