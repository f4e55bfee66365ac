#include "access/target_seek.h"

#include <algorithm>

#include "access/frame_position.h"

namespace ostrel::media {

namespace {

// Seeks further back go 25 frames before the target, then twice as far
// each time up to 1600 frames: past a key frame kMaxKeyFrameDistance frames
// before any target. With the retry just before the landed key frame's
// decoding time first (where it helps), that makes eight at most.
constexpr int64_t kFirstStepBack = 25;
constexpr int kStepsBack = 7;
constexpr int kMaxRetries = kStepsBack + 1;
constexpr int64_t kLongestStepBack = kFirstStepBack << (kStepsBack - 1);
static_assert(kLongestStepBack > kMaxKeyFrameDistance);

// Video packets decoded from the key frame the target needs: the distance
// itself, and room for the frames that reordering and decoder threads hold
// back before the target comes out.
constexpr int64_t kPacketsFromKeyFrame = kMaxKeyFrameDistance + 100;
// Video packets from where a seek landed, whatever key frames come on the
// way: the longest step back plus the above. Caps a search in a stream of
// key frames only (each of them starts the count above anew).
constexpr int64_t kPacketsFromLanding = kLongestStepBack + kPacketsFromKeyFrame;

// The time of the first packet the demuxer's index lists; none without one.
int64_t firstIndexTimestamp(AVStream& stream) {
  if (avformat_index_get_entries_count(&stream) <= 0) return AV_NOPTS_VALUE;
  const AVIndexEntry* entry = avformat_index_get_entry(&stream, 0);
  return entry ? entry->timestamp : AV_NOPTS_VALUE;
}

}  // namespace

bool TargetSeek::seekTo(int64_t timestamp) {
  AVFormatContext* demuxer = ctx_.formatContext.get();
  if (av_seek_frame(demuxer, ctx_.videoStreamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
    // The AVI demuxer refuses a time before its first index entry instead
    // of landing on it (a step back from a target near the start, a target
    // before it): go to that entry, the first packet.
    const int64_t first = firstIndexTimestamp(*ctx_.videoStream);
    if (first == AV_NOPTS_VALUE || timestamp >= first ||
        av_seek_frame(demuxer, ctx_.videoStreamIndex, first, AVSEEK_FLAG_BACKWARD) < 0) {
      return false;
    }
  }
  avcodec_flush_buffers(ctx_.videoDecoder.get());
  ctx_.accessFrameEnd = AV_NOPTS_VALUE;  // no frame before the next one to place it after
  ctx_.pendingFrame.reset();
  state_.watching = true;
  state_.counts = SearchCounts{};
  return true;
}

bool TargetSeek::seek() { return seekTo(target_); }

bool TargetSeek::resume(const SearchCounts& counts) {
  if (counts.lastKeyTimestamp == AV_NOPTS_VALUE || counts.lastKeyTimestamp > target_) return false;
  state_.watching = false;
  state_.counts = SearchCounts{counts.sinceLastKey, counts.sinceLastKey, counts.lastKeyTimestamp, counts.sinceLastKey};
  return true;
}

bool TargetSeek::countPacket(const AVPacket& packet) {
  SearchCounts& counts = state_.counts;
  const int64_t time = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
  if ((packet.flags & AV_PKT_FLAG_KEY) && time != AV_NOPTS_VALUE) {
    counts.lastKeyTimestamp = time;
    counts.sinceLastKey = 0;
    if (time <= target_) counts.sinceKey = 0;
  }
  ++counts.sinceKey;
  ++counts.sinceSeek;
  ++counts.sinceLastKey;
  return counts.sinceKey <= kPacketsFromKeyFrame && counts.sinceSeek <= kPacketsFromLanding;
}

bool TargetSeek::reseekIfPast(const AVFrame& frame) {
  if (!state_.watching || frame.best_effort_timestamp == AV_NOPTS_VALUE) return false;
  state_.watching = false;
  // A frame at or before the instant: the pictures on both sides of it
  // come from here.
  if (frame.best_effort_timestamp <= target_ || state_.retries >= kMaxRetries) return false;
  if (state_.retries == 0 && frame.pkt_dts != AV_NOPTS_VALUE && frame.pkt_dts < target_) {
    // Demuxers that seek by decoding timestamps (an MP4 without an edit
    // list) find the key frame before the one landed on just before its
    // decoding time. (A key frame decoded after the target, as MPEG-TS
    // lands, has no earlier key frame there.)
    const int64_t from = frame.pkt_dts - 1;
    ++state_.retries;
    // A failed seek leaves the demuxer where it was: reading on from there
    // still reaches the pictures around the target.
    return seekTo(from);
  }
  return seekFurtherBack();
}

bool TargetSeek::readOnAtEnd(int seeksBeforeDrain) {
  if (seeks() != seeksBeforeDrain) return true;
  if (!state_.watching || state_.retries >= kMaxRetries) return false;
  return seekFurtherBack();
}

bool TargetSeek::seekFurtherBack() {
  if (state_.stepsBack >= kStepsBack) return false;
  // Seeking to a time before the first packet lands on the first packet
  // (seekTo sees to it where a demuxer refuses), so the stream's start
  // needs no special case (a target at the first frame itself can land
  // past it).
  const AVRational rate = ctx_.frameCountRate;
  const int64_t frames = kFirstStepBack << state_.stepsBack++;
  const int64_t back = av_rescale_q(frames, AVRational{rate.den, rate.num}, ctx_.videoStream->time_base);
  int64_t from = 0;
  if (__builtin_sub_overflow(target_, back, &from)) return false;
  ++state_.retries;
  return seekTo(from);
}

}  // namespace ostrel::media
