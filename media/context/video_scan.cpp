#include "context/video_scan.h"

#include <algorithm>
#include <cmath>

#include "context/ffmpeg_ptr.h"
#include "context/local_files.h"

namespace ostrel::media {

namespace {

// Frames that reordering can hold back behind a later one in decoding order
// (H.264 and HEVC allow 16).
constexpr size_t kReorderDepth = 16;

}  // namespace

bool unevenlySpaced(std::vector<int64_t> times, int64_t untimed, bool complete) {
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  if (!complete) times.resize(times.size() > kReorderDepth ? times.size() - kReorderDepth : 0);
  if (times.size() < 3) return false;
  int64_t shortest = INT64_MAX;
  for (size_t i = 1; i < times.size(); ++i) {
    int64_t step = 0;
    if (__builtin_sub_overflow(times[i], times[i - 1], &step)) return true;  // a jump no even rate makes
    shortest = std::min(shortest, step);
  }
  int64_t missing = 0;
  for (size_t i = 1; i < times.size(); ++i) {
    const int64_t step = times[i] - times[i - 1];
    const int64_t slots = std::max<int64_t>(1, (step + shortest / 2) / shortest);
    // Each slot may be rounded by a tick on its own.
    if (std::llabs(step - slots * shortest) > slots) return true;
    missing += slots - 1;
  }
  return missing > untimed;
}

VideoScan scanVideo(const char* path, int streamIndex, ScanLength length) {
  VideoScan scan;
  AVFormatContext* opened = nullptr;
  if (openLocalInput(&opened, path) < 0) return scan;
  FormatContextPtr demuxer(opened);
  PacketPtr packet(av_packet_alloc());
  if (!packet) return scan;
  std::vector<int64_t> times;
  int64_t untimed = 0, videoPackets = 0;
  bool ended = false, windowDone = false;
  for (int read = 0; read < kVideoScanPackets; ++read) {
    if (av_read_frame(demuxer.get(), packet.get()) < 0) {
      ended = true;
      break;
    }
    const AVStream* stream = demuxer->streams[packet->stream_index];
    const bool video = packet->stream_index == streamIndex && stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    if (video) {
      ++videoPackets;
      const int64_t pts = packet->pts;
      if (pts == AV_NOPTS_VALUE) {
        if (!windowDone) ++untimed;
      } else {
        if (!windowDone) times.push_back(pts);
        if (scan.firstTimestamp == AV_NOPTS_VALUE || pts < scan.firstTimestamp) scan.firstTimestamp = pts;
        const int64_t end = pts + std::max<int64_t>(0, packet->duration);
        if (scan.endTimestamp == AV_NOPTS_VALUE || end > scan.endTimestamp) scan.endTimestamp = end;
      }
    }
    av_packet_unref(packet.get());
    // Packets of other streams count too, so a file whose video stream
    // holds no packets ends the window early.
    if (!windowDone && (static_cast<int>(times.size()) >= kFrameSpacingScan || read >= 8 * kFrameSpacingScan)) {
      windowDone = true;
      scan.variable = unevenlySpaced(times, untimed, false);
      if (length == ScanLength::Window || (length == ScanLength::WholeWhenVariable && !scan.variable)) return scan;
    }
  }
  if (!windowDone) scan.variable = unevenlySpaced(times, untimed, ended);
  if (ended) scan.frames = videoPackets;
  return scan;
}

}  // namespace ostrel::media
