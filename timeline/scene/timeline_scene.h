// Reading a scene's timeline: the "tracks" of clips and sound pieces, each
// key checked with its path ("tracks[1].clips[3].speed: must be 0.1 to 10").
// What needs the sources (lengths, overlaps, transitions against clip
// lengths) is checked when the timeline is laid out (timeline_layout.h).
#pragma once

#include <filesystem>

#include "scene/scene_values.h"
#include "model/timeline.h"

namespace ostrel::host {

// Reads top.at("tracks"); file names are resolved against `base`. A visual
// clip's box is `whole` (the canvas) unless it says otherwise.
Timeline readTimeline(const SceneObject& top, const std::filesystem::path& base, const Placement& whole);

// The timeline of a one-source scene: one clip of `source` from in to out
// (out < 0: to the source's end, which the caller puts in once it knows
// the source's length). Its picture is drawn by the scene's video layers.
Timeline oneClipTimeline(const std::string& source, int64_t inFrame, int64_t outFrame);

}  // namespace ostrel::host
