// Test timelines built from lists of clips, one list a track, with every
// track and clip named by its place as the scene reader names them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/timeline.h"

namespace ostrel::test {

inline host::Timeline timelineOf(std::vector<std::vector<host::Clip>> tracks,
                                 std::optional<host::Rational> rate = host::Rational{25, 1}) {
  host::Timeline t;
  t.outputRate = rate;
  for (size_t i = 0; i < tracks.size(); ++i) {
    host::Track& track = t.tracks.emplace_back();
    track.where = "tracks[" + std::to_string(i) + "]";
    track.clips = std::move(tracks[i]);
    for (size_t c = 0; c < track.clips.size(); ++c)
      track.clips[c].where = track.where + ".clips[" + std::to_string(c) + "]";
  }
  return t;
}

}  // namespace ostrel::test
