/*
 * Opens and closes a media context, gathers its properties into a VideoInfo, and turns open
 * failures into readable messages. MediaFile holds at most one context, and a null ctx_ means
 * nothing is open. The library's return code alone picks the message, except for two codes where
 * the file is looked at again to tell causes apart.
 */
#include "io/media_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace ostrel::host {

std::string noVideoReason(const std::string& path) {
  int32_t video = 0, pictures = 0;
  // Reached only after an open has failed, so a video stream counted here is one that exists but
  // could not be decoded; a cover picture is mentioned only when there is no video stream at all.
  if (GetFileStreams(path.c_str(), &video, &pictures, nullptr) != 0) return "no decodable video stream";
  if (video > 0) return "the video stream cannot be decoded";
  return pictures > 0 ? "no video stream (its cover picture is a still image, not video)" : "no video stream";
}

std::string unreadableReason(const std::string& path) {
  // A file that is missing or not readable says so in the system's words;
  // only a readable one is called "not a media file".
  if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return "not a media file, or it cannot be read";
}

std::string openMediaError(const std::string& path, int32_t code) {
  switch (code) {
    case -1: return "no path given";
    case -2: return unreadableReason(path);
    case -3: return "the stream information cannot be read";
    case -4: return noVideoReason(path);
    case -6: return "no decodable audio stream";
    case -7: return "the audio cannot be converted";
    case -8: return "no audio output could be set up";
    case -9: return "the open options were refused";
    default: return "cannot open";
  }
}

int32_t openMediaFile(const char* path, MediaContext** context, int divisor, int targetSlot,
                      int decoderThreads, bool readAhead) {
  MediaOpenOptions options{};
  options.size = sizeof options;
  options.flags = OSTREL_OPEN_ACCEPT_NO_AUDIO | (readAhead ? OSTREL_OPEN_READ_AHEAD : 0u);
  options.decoderThreads = decoderThreads;
  return OpenMediaWithOptions(path, context, divisor, targetSlot, &options);
}

bool MediaFile::open(const std::string& path, int divisor, int targetSlot, std::string& error,
                     int decoderThreads, bool readAhead) {
  // Releases the context of an earlier open, which the call below would otherwise overwrite and
  // leak. It also means a failed open leaves the object closed, not on its previous file.
  close();
  const int32_t rc = openMediaFile(path.c_str(), &ctx_, divisor, targetSlot, decoderThreads, readAhead);
  if (rc != 0) {
    // Keeps a later close() from passing on whatever the failed call left in the pointer.
    ctx_ = nullptr;
    error = path + ": " + openMediaError(path, rc) + " (code " + std::to_string(rc) + ")";
    return false;
  }
  return true;
}

void MediaFile::close() {
  if (ctx_) CloseMedia(ctx_);
  ctx_ = nullptr;
}

VideoInfo MediaFile::info() const {
  VideoInfo v;
  GetVideoInfo(ctx_, &v.width, &v.height, &v.bytesPerPixel, &v.fps, &v.frameCount);
  // The library writes its flags as int32_t, so they land in locals first and become bool
  // afterwards.
  int32_t variable = 0;
  GetVideoTiming(ctx_, &v.rateNum, &v.rateDen, &v.startSeconds, &variable);
  v.variableRate = variable != 0;
  GetVideoTimeBase(ctx_, &v.timeBaseNum, &v.timeBaseDen, &v.startTimestamp);
  int32_t hasAudio = 0;
  GetAudioInfo(ctx_, &hasAudio, nullptr, &v.audioChannels);
  v.hasAudio = hasAudio != 0;
  return v;
}

}  // namespace ostrel::host
