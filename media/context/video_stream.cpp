#include "context/video_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "context/edit_list.h"
#include "context/frame_count.h"
#include "context/video_scan.h"

namespace ostrel::media {

namespace {

bool isAttachedPicture(const AVStream& stream) { return stream.disposition & AV_DISPOSITION_ATTACHED_PIC; }

}  // namespace

AVRational frameCountRate(AVFormatContext* demuxer, AVStream* stream) {
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = av_guess_frame_rate(demuxer, stream, nullptr);
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{30, 1};
  return rate;
}

int64_t firstFrameTimestamp(AVFormatContext* demuxer, AVStream* stream) {
  const int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  const int delay = stream->codecpar->video_delay;
  if (delay <= 0 || std::strcmp(demuxer->iformat->name, "avi") != 0) return start;
  const AVRational rate = frameCountRate(demuxer, stream);
  const int64_t late = av_rescale_q(delay, AVRational{rate.den, rate.num}, stream->time_base);
  int64_t first = 0;
  return __builtin_add_overflow(start, late, &first) ? start : first;
}

int findVideoStream(AVFormatContext* demuxer) {
  const int best = av_find_best_stream(demuxer, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (best < 0 || !isAttachedPicture(*demuxer->streams[best])) return best;
  for (unsigned i = 0; i < demuxer->nb_streams; ++i) {
    const AVStream& stream = *demuxer->streams[i];
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !isAttachedPicture(stream)) return static_cast<int>(i);
  }
  return AVERROR_STREAM_NOT_FOUND;
}

namespace {

// True when the demuxer's index lists every frame of the stream (MP4 and MOV
// read their whole sample table): then it holds all that a scan would read.
bool indexListsEveryFrame(AVStream* stream) {
  return stream->nb_frames > 0 && avformat_index_get_entries_count(stream) == stream->nb_frames;
}

bool indexUnevenlySpaced(AVStream* stream) {
  const int entries = avformat_index_get_entries_count(stream);
  const int window = std::min(entries, kFrameSpacingScan);
  std::vector<int64_t> times;
  times.reserve(static_cast<size_t>(window));
  for (int i = 0; i < window; ++i) times.push_back(avformat_index_get_entry(stream, i)->timestamp);
  // Index times are decoding times: in order, complete.
  return unevenlySpaced(std::move(times), 0, true);
}

// An MPEG program stream states no frame count, and the length FFmpeg
// finds from its last timestamps falls short (most of its packets carry
// none): 88 frames for a file of 100. Its frames are counted from its
// packets read to the end instead.
bool countsByPackets(const AVFormatContext& demuxer, const AVStream& stream) {
  return stream.nb_frames <= 0 && std::strcmp(demuxer.iformat->name, "mpeg") == 0;
}

bool sameRate(AVRational a, AVRational b) { return std::fabs(av_q2d(a) / av_q2d(b) - 1.0) <= 0.001; }

}  // namespace

VideoTimeline readVideoTimeline(AVFormatContext* demuxer, AVStream* stream, int64_t startTimestamp,
                                const char* path) {
  VideoTimeline timeline;
  timeline.rate = frameCountRate(demuxer, stream);
  if (indexListsEveryFrame(stream)) {
    // The MOV demuxer's average rate already is the frames over the length.
    timeline.variable = indexUnevenlySpaced(stream);
    timeline.frames = stream->nb_frames;
    if (const int64_t shown = shownIndexEntries(*stream); shown >= 0) {
      timeline.keptLastPicture = pictureAtEditEnd(path, *stream);
      timeline.frames = shown + (timeline.keptLastPicture != AV_NOPTS_VALUE ? 1 : 0);
    }
    return timeline;
  }
  const bool byPackets = countsByPackets(*demuxer, *stream);
  const bool stated = !byPackets && statedFrameCount(demuxer, stream, timeline.rate, startTimestamp) >= 0;
  const VideoScan scan = scanVideo(path, stream->index, stated ? ScanLength::WholeWhenVariable : ScanLength::Whole);
  timeline.variable = scan.variable;
  if (scan.variable && scan.frames > 0 && scan.endTimestamp != AV_NOPTS_VALUE &&
      scan.endTimestamp > scan.firstTimestamp) {
    // The frames over the span from the first frame's start to the last
    // one's end: frame n then counts at its place on average.
    AVRational average{0, 1};
    const AVRational tb = stream->time_base;
    av_reduce(&average.num, &average.den, scan.frames * tb.den, (scan.endTimestamp - scan.firstTimestamp) * tb.num,
              INT32_MAX);
    if (average.num > 0 && average.den > 0 && !sameRate(average, timeline.rate)) timeline.rate = average;
    timeline.frames = scan.frames;
    return timeline;
  }
  // A scan cut off by its bound leaves the length FFmpeg found.
  timeline.frames = byPackets && scan.frames > 0 ? scan.frames
                                                 : videoFrameCount(demuxer, stream, timeline.rate, startTimestamp, scan);
  return timeline;
}

}  // namespace ostrel::media
