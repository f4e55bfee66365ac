#include "graph/timeline_probe.h"

#include <cmath>

#include "mix/audio_reader_feed.h"
#include "model/frame_rate.h"
#include "graph/still_image.h"

namespace ostrel::host {
namespace {

// Of a file's start: 31 years, far within the instants' range in ticks.
constexpr double kMostStartSeconds = 1e9;

bool probeSource(Clip& clip, UprightPicture& picture, std::string& error) {
  MediaFile file;
  if (!file.open(clip.path, 1, -1, error)) return false;
  const VideoInfo info = file.info();
  if (info.width <= 0 || info.height <= 0) {
    error = clip.path + ": the video has no usable size";
    return false;
  }
  clip.timing.frameRate = sourceRateOf(info.rateNum, info.rateDen, info.fps);
  // A start of years (a stream's timestamps far from 0) is taken as it is;
  // beyond that its instants would not fit in ticks.
  if (!std::isfinite(info.startSeconds) || std::fabs(info.startSeconds) > kMostStartSeconds) {
    error = clip.path + ": its video starts at " + std::to_string(info.startSeconds) + " s, out of range";
    return false;
  }
  // Exactly the stream's: frame numbers' instants are compared with its
  // timestamps.
  clip.timing.startSeconds = info.timeBaseNum > 0 && info.timeBaseDen > 0
                                 ? multiply(Rational{info.startTimestamp, 1}, makeRational(info.timeBaseNum, info.timeBaseDen))
                                 : rationalFromDecimal(info.startSeconds);
  clip.timing.frameCount = info.frameCount;
  clip.timing.hasSound = info.hasAudio;
  picture = uprightPicture(file);
  return true;
}

bool probeStill(const Clip& clip, UprightPicture& picture, std::string& error) {
  BgraImage image;
  if (!loadStill(clip.path, image, error)) return false;
  picture.storedWidth = picture.shownWidth = image.width;
  picture.storedHeight = picture.shownHeight = image.height;
  return true;
}

}  // namespace

bool probeTimeline(Timeline& timeline, TimelineSources& sources, std::string& error) {
  for (size_t t = 0; t < timeline.tracks.size(); ++t) {
    Track& track = timeline.tracks[t];
    for (size_t c = 0; c < track.clips.size(); ++c) {
      Clip& clip = track.clips[c];
      UprightPicture picture;
      bool ok = true;
      if (clip.kind == Clip::Kind::Source) ok = probeSource(clip, picture, error);
      else if (clip.kind == Clip::Kind::Image) ok = probeStill(clip, picture, error);
      else continue;
      if (!ok) {
        error = clip.where + ": " + error;
        return false;
      }
      sources.pictures[{t, c}] = picture;
    }
    for (AudioPiece& piece : track.audio) {
      if (!soundEndOf(piece.path, piece.soundEndSample, error)) {
        error = piece.where + ": " + error;
        return false;
      }
    }
  }
  return true;
}

}  // namespace ostrel::host
