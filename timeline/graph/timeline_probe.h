// Looking at every file a timeline names before anything is rendered: each
// source clip's rate, start, length, sound and picture, each still decoded
// once to prove it can be, each sound piece's end. A file that is missing,
// has no video (or, for a sound piece, no sound) or cannot be decoded is
// refused naming its clip ("tracks[1].clips[3]: clip.mp4: ..."); the
// layout's checks (overlaps, ranges past a source's end) follow on the
// filled timeline.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "model/timeline.h"
#include "graph/upright.h"

namespace ostrel::host {

// What the compositor needs of each picture clip, by (track, clip) index.
struct TimelineSources {
  std::map<std::pair<size_t, size_t>, UprightPicture> pictures;
};

// Fills each source clip's timing and each sound piece's end in `timeline`
// and the pictures in `sources`. False with `error` naming the clip.
bool probeTimeline(Timeline& timeline, TimelineSources& sources, std::string& error);

}  // namespace ostrel::host
