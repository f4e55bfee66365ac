// A media file opened through the media library, closed on destruction.
#pragma once

#include <cstdint>
#include <string>

#include <ostrel/media.h>

namespace ostrel::host {

struct VideoInfo {
  int32_t width = 0, height = 0, bytesPerPixel = 0;
  double fps = 0;  // the rate frame numbers count at (rateNum / rateDen)
  int64_t frameCount = 0;
  int32_t rateNum = 0, rateDen = 1;
  double startSeconds = 0;  // the video stream's start: frame 0's time
  // The stream's clock exactly: seconds per tick, and frame 0's timestamp.
  int32_t timeBaseNum = 1, timeBaseDen = 1;
  int64_t startTimestamp = 0;
  bool variableRate = false;
  bool hasAudio = false;  // false: the file has no sound and plays on a silent clock
  int32_t audioChannels = 0;  // the sound's own channels (0 without sound)
};

class MediaFile {
 public:
  MediaFile() = default;
  ~MediaFile() { close(); }
  MediaFile(const MediaFile&) = delete;
  MediaFile& operator=(const MediaFile&) = delete;

  // divisor: the scale divisor; targetSlot: the frame target to capture (-1: none);
  // decoderThreads: the video decoder's threads (0: the library's choice).
  // Files without sound open too. Returns false with a readable message on
  // failure.
  // `readAhead`: read as fast as it decodes (an export), not paced for
  // playback (OSTREL_OPEN_READ_AHEAD).
  bool open(const std::string& path, int divisor, int targetSlot, std::string& error, int decoderThreads = 0,
            bool readAhead = false);
  void close();
  MediaContext* get() const { return ctx_; }
  VideoInfo info() const;

 private:
  MediaContext* ctx_ = nullptr;
};

// Opens `path` as every command does: a file without sound is accepted.
int32_t openMediaFile(const char* path, MediaContext** context, int divisor, int targetSlot,
                      int decoderThreads = 0, bool readAhead = false);

// Why a file that the media library could not open as media failed: the
// system's reason where it cannot be read at all ("No such file or
// directory"), else that it is not a media file.
std::string unreadableReason(const std::string& path);

// The text for an OpenMediaWithOptions result code of `path`; for -4 it
// says whether the file has no video stream (or only a cover picture) or
// one that cannot be decoded.
std::string openMediaError(const std::string& path, int32_t code);

// Why `path` has no video to work on: "no video stream", with "(its cover
// picture is a still image, not video)" when it has one, or "the video
// stream cannot be decoded".
std::string noVideoReason(const std::string& path);

}  // namespace ostrel::host
