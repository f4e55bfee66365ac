#include "context/frame_count.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>


namespace ostrel::media {

namespace {

// A Matroska tag of the stream, also with a language suffix ("DURATION-eng").
const char* streamTag(const AVStream& stream, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(stream.metadata, key, nullptr, AV_DICT_IGNORE_SUFFIX);
  return entry ? entry->value : nullptr;
}

// NUMBER_OF_FRAMES: a whole number; -1 when absent or malformed.
int64_t taggedFrameCount(const AVStream& stream) {
  const char* value = streamTag(stream, "NUMBER_OF_FRAMES");
  if (!value) return -1;
  char* end = nullptr;
  const long long count = std::strtoll(value, &end, 10);
  return end != value && *end == '\0' && count > 0 ? count : -1;
}

// DURATION, "HH:MM:SS.nnnnnnnnn": the end of the track's last frame on the
// file's time line (what FFmpeg's Matroska muxer writes); NAN when absent.
double taggedEndSeconds(const AVStream& stream) {
  const char* value = streamTag(stream, "DURATION");
  unsigned hours = 0, minutes = 0;
  double seconds = 0;
  if (!value || std::sscanf(value, "%u:%u:%lf", &hours, &minutes, &seconds) != 3) return NAN;
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

int64_t roundedFrames(double seconds, AVRational rate) {
  const double frames = seconds * av_q2d(rate);
  if (!(frames > -9.0e18 && frames < 9.0e18)) return -1;
  return std::max<int64_t>(0, std::llround(frames));
}


// Where the count starts: the stream's start time, or the first frame the
// index lists when that comes later (FFmpeg gives a stream whose first
// timestamps it could not probe the container's start).
double countStartSeconds(const AVStream& stream, int64_t startTimestamp) {
  int64_t start = startTimestamp;
  if (avformat_index_get_entries_count(&stream) > 0) {
    const AVIndexEntry* first = avformat_index_get_entry(const_cast<AVStream*>(&stream), 0);
    if (first && first->timestamp != AV_NOPTS_VALUE && first->timestamp > start) start = first->timestamp;
  }
  return static_cast<double>(start) * av_q2d(stream.time_base);
}

// A stream length that FFmpeg filled in from the container's (it does so for
// a stream whose start it could not find): the sound's length, not the
// video's.
bool lengthFromContainer(const AVFormatContext& demuxer, const AVStream& stream) {
  if (demuxer.duration == AV_NOPTS_VALUE || demuxer.nb_streams < 2) return false;
  return stream.duration == av_rescale_q(demuxer.duration, AV_TIME_BASE_Q, stream.time_base);
}

}  // namespace

int64_t statedFrameCount(AVFormatContext* demuxer, AVStream* stream, AVRational rate, int64_t startTimestamp) {
  if (stream->nb_frames > 0) return stream->nb_frames;
  const int64_t tagged = taggedFrameCount(*stream);
  if (tagged > 0) return tagged;
  const double tb = av_q2d(stream->time_base);
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && !lengthFromContainer(*demuxer, *stream)) {
    return roundedFrames(static_cast<double>(stream->duration) * tb, rate);
  }
  const double end = taggedEndSeconds(*stream);
  if (!std::isnan(end)) return roundedFrames(end - countStartSeconds(*stream, startTimestamp), rate);
  return -1;
}

int64_t videoFrameCount(AVFormatContext* demuxer, AVStream* stream, AVRational rate, int64_t startTimestamp,
                        const VideoScan& scan) {
  const double tb = av_q2d(stream->time_base);
  const double startSeconds = countStartSeconds(*stream, startTimestamp);
  int64_t count = statedFrameCount(demuxer, stream, rate, startTimestamp);
  if (count < 0 && scan.endTimestamp != AV_NOPTS_VALUE && scan.frames >= 0) {
    count = roundedFrames(static_cast<double>(scan.endTimestamp) * tb - startSeconds, rate);
  }
  if (count < 0 && demuxer->duration != AV_NOPTS_VALUE) {
    const double containerStart = demuxer->start_time == AV_NOPTS_VALUE ? 0.0 : demuxer->start_time / 1e6;
    count = roundedFrames(containerStart + demuxer->duration / 1e6 - startSeconds, rate);
  }
  // The index lists key frames (Matroska cues) or every frame: the last one
  // it knows is a frame of the stream.
  const int entries = avformat_index_get_entries_count(stream);
  if (entries > 0) {
    const AVIndexEntry* last = avformat_index_get_entry(stream, entries - 1);
    if (last && last->timestamp != AV_NOPTS_VALUE) {
      const int64_t lastFrame = roundedFrames(static_cast<double>(last->timestamp) * tb - startSeconds, rate);
      if (lastFrame >= count) count = lastFrame + 1;
    }
  }
  return count;
}

}  // namespace ostrel::media
