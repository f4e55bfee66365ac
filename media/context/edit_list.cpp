/*
 * Finds out from the index's discard flags which pictures an edit list hides. The count needs only
 * the index of the caller's stream; the check of the last picture starts there too, and goes on to
 * open the path a second time and read packets only if an entry near the end is flagged. The
 * caller's demuxer is never read or moved.
 */
#include "context/edit_list.h"

#include <algorithm>

#include "context/ffmpeg_ptr.h"
#include "context/local_files.h"

namespace ostrel::media {
namespace {

// The last picture in presentation order lies this many entries or fewer
// from the end of the index (decoding order): reordering holds a picture
// back by at most 16 (H.264, HEVC).
constexpr int kReorderEntries = 17;

// A bound on the packets read from the last key frame to the end.
constexpr int kTailPackets = 20000;

}  // namespace

int64_t shownIndexEntries(const AVStream& stream) {
  const int entries = avformat_index_get_entries_count(&stream);
  int64_t shown = 0;
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(&stream), i);
    if (entry && !(entry->flags & AVINDEX_DISCARD_FRAME)) ++shown;
  }
  // An empty index also gives -1, as 0 equals 0.
  return shown == entries ? -1 : shown;
}

int64_t pictureAtEditEnd(const char* path, const AVStream& stream) {
  if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0) return AV_NOPTS_VALUE;
  const int entries = avformat_index_get_entries_count(&stream);
  bool tailLeftOut = false;
  // Of 100 entries this tests 83 to 99; of 10, all.
  for (int i = std::max(0, entries - kReorderEntries); i < entries; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(&stream), i);
    if (entry && (entry->flags & AVINDEX_DISCARD_FRAME)) tailLeftOut = true;
  }
  if (!tailLeftOut) return AV_NOPTS_VALUE;
  const int64_t end = (stream.start_time == AV_NOPTS_VALUE ? 0 : stream.start_time) + stream.duration;

  AVFormatContext* opened = nullptr;
  if (openLocalInput(&opened, path) < 0) return AV_NOPTS_VALUE;
  FormatContextPtr demuxer(opened);
  if (avformat_find_stream_info(demuxer.get(), nullptr) < 0 ||
      static_cast<unsigned>(stream.index) >= demuxer->nb_streams) {
    return AV_NOPTS_VALUE;
  }
  for (unsigned i = 0; i < demuxer->nb_streams; ++i) {
    if (static_cast<int>(i) != stream.index) demuxer->streams[i]->discard = AVDISCARD_ALL;
  }
  if (av_seek_frame(demuxer.get(), stream.index, end, AVSEEK_FLAG_BACKWARD) < 0) return AV_NOPTS_VALUE;
  PacketPtr packet(av_packet_alloc());
  if (!packet) return AV_NOPTS_VALUE;
  int64_t last = AV_NOPTS_VALUE;
  bool lastLeftOut = false;
  for (int read = 0; read < kTailPackets && av_read_frame(demuxer.get(), packet.get()) >= 0; ++read) {
    // Packets come in decoding order, so the largest pts, not the last packet read, marks the last
    // picture.
    if (packet->stream_index == stream.index && packet->pts != AV_NOPTS_VALUE &&
        (last == AV_NOPTS_VALUE || packet->pts > last)) {
      last = packet->pts;
      lastLeftOut = packet->flags & AV_PKT_FLAG_DISCARD;
    }
    av_packet_unref(packet.get());
  }
  // With start 3000 and duration 90000, end is 93000: a discarded last picture at 93000 is
  // returned, one at 92000 is not.
  return lastLeftOut && last == end ? end : AV_NOPTS_VALUE;
}

}  // namespace ostrel::media
