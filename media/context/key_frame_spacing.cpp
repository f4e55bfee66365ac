#include "context/key_frame_spacing.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ostrel::media {

KeyFrameSpacing readKeyFrameSpacing(AVStream* stream) {
  KeyFrameSpacing spacing;
  if (!stream) return spacing;
  const int entries = avformat_index_get_entries_count(stream);
  // Frame positions of the key frames: the entry's place among the indexed
  // samples. Samples an edit list cuts away are decoded but never shown.
  std::vector<int64_t> keys;
  int64_t samples = 0;
  bool everySample = false;
  for (int i = 0; i < entries; ++i) {
    const AVIndexEntry* entry = avformat_index_get_entry(stream, i);
    if (!entry || (entry->flags & AVINDEX_DISCARD_FRAME)) continue;
    if (entry->flags & AVINDEX_KEYFRAME) {
      keys.push_back(samples);
    } else {
      everySample = true;
    }
    ++samples;
  }
  // A table of every sample either lists frames that are not key frames or
  // as many entries as the stream has frames (all of them key frames). An
  // index of key frames alone (Matroska) holds, at open, only those the
  // demuxer has passed so far, or the cues it reads at the first seek: its
  // gaps would be made up.
  if (stream->nb_frames > 0 && samples >= stream->nb_frames) everySample = true;
  if (!everySample || keys.empty()) return spacing;
  const int64_t end = samples;
  spacing.known = true;
  spacing.keyFrames = static_cast<int64_t>(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const int64_t next = i + 1 < keys.size() ? keys[i + 1] : end;
    spacing.largestGap = std::max(spacing.largestGap, next - keys[i]);
  }
  spacing.averageGap = static_cast<double>(std::max<int64_t>(end - keys.front(), 1)) / keys.size();
  return spacing;
}

}  // namespace ostrel::media
