#include "context/video_stream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "context/ffmpeg_ptr.h"
#include "context/local_files.h"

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

int64_t firstFrameTimestamp(const AVStream& stream) {
  return stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time;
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

bool hasVariableFrameSpacing(const char* path, int streamId) {
  AVFormatContext* opened = nullptr;
  if (openLocalInput(&opened, path) < 0) return false;
  FormatContextPtr demuxer(opened);
  PacketPtr packet(av_packet_alloc());
  if (!packet) return false;
  std::vector<int64_t> times;
  // Packets of other streams count too, so a file whose video stream holds
  // no packets ends the scan early.
  for (int read = 0; read < 8 * kFrameSpacingScan && static_cast<int>(times.size()) < kFrameSpacingScan; ++read) {
    if (av_read_frame(demuxer.get(), packet.get()) < 0) break;
    const AVStream* stream = demuxer->streams[packet->stream_index];
    if (stream->id == streamId && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && packet->pts != AV_NOPTS_VALUE) {
      times.push_back(packet->pts);
    }
    av_packet_unref(packet.get());
  }
  // Packets come in decoding order; presentation order is by timestamp.
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  if (times.size() < 3) return false;
  int64_t shortest = INT64_MAX, longest = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    int64_t step = 0;
    if (__builtin_sub_overflow(times[i], times[i - 1], &step)) return true;  // a jump no even rate makes
    shortest = std::min(shortest, step);
    longest = std::max(longest, step);
  }
  const double spread = static_cast<double>(longest) - static_cast<double>(shortest);
  return spread > 1.0 && spread * 100.0 > static_cast<double>(shortest);
}

}  // namespace ostrel::media
