#include "export/export_verify.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include <ostrel/media.h>

namespace ostrel::host {
namespace {

// The sound may end up to this much before or after the picture: an AAC or
// Opus track ends on a whole codec frame (21 ms at 48 kHz), an MP4's
// sample table rounds, and the program behind the pipe cuts by its own
// clock.
constexpr double kSoundSlackSeconds = 0.1;
// The frame target the check decodes into; the export's own is slot 0.
constexpr int32_t kCheckSlot = 31;

// Frame `frames - 1` decodes from the file.
bool lastFrameDecodes(const ExportPlan& plan, int64_t frames) {
  const int width = plan.scene.outputWidth, height = plan.scene.outputHeight;
  std::vector<uint8_t> target(size_t(width) * height * 4);
  SetGlobalVideoTargetPointer(kCheckSlot, target.data(), width, height);
  MediaOpenOptions options{sizeof options, OSTREL_OPEN_ACCEPT_NO_AUDIO, 0};
  MediaContext* media = nullptr;
  bool found = false;
  if (OpenMediaWithOptions(plan.writePath.c_str(), &media, 1, kCheckSlot, &options) == 0) {
    found = GetFrameAt(media, frames - 1, 0, 0, nullptr) == 0;
    CloseMedia(media);
  }
  SetGlobalVideoTargetPointer(kCheckSlot, nullptr, 0, 0);
  return found;
}

}  // namespace

bool verifyExport(const ExportPlan& plan, int64_t frames, bool soundSpansPicture, std::string& error) {
  if (plan.writesNoFile()) return true;
  // The file written (still under its temporary name).
  const std::string& path = plan.writePath;
  // Headerless raw frames: the file is exactly the frames, back to back.
  if (plan.scene.format == "rawvideo") {
    const int64_t pixels = int64_t(plan.scene.outputWidth) * plan.scene.outputHeight;
    const int64_t chroma = int64_t((plan.scene.outputWidth + 1) / 2) * ((plan.scene.outputHeight + 1) / 2);
    const int64_t want = frames * (plan.yuv ? pixels + 2 * chroma : pixels * 4);
    std::error_code ec;
    const auto size = int64_t(std::filesystem::file_size(path, ec));
    if (!ec && size == want) return true;
    error = path + ": the written file holds " + std::to_string(ec ? 0 : size) + " bytes, not the " +
            std::to_string(want) + " of " + std::to_string(frames) + " frames";
    return false;
  }
  MediaOpenOptions options{sizeof options, OSTREL_OPEN_ACCEPT_NO_AUDIO, 1};
  MediaContext* media = nullptr;
  if (const int32_t rc = OpenMediaWithOptions(path.c_str(), &media, 1, -1, &options); rc != 0) {
    error = path + ": the written file does not open as video (" + std::to_string(rc) + ")";
    return false;
  }
  int64_t count = -1;
  int32_t hasAudio = 0;
  GetVideoInfo(media, nullptr, nullptr, nullptr, nullptr, &count);
  GetAudioInfo(media, &hasAudio, nullptr, nullptr);
  CloseMedia(media);
  // A container that states no frame count (Matroska, NUT) gives its
  // duration times the rate, which can fall one short: then the last frame
  // written must itself be there.
  if (count == frames - 1 && lastFrameDecodes(plan, frames)) count = frames;
  if (count >= 0 && count != frames) {
    error = path + ": the written file holds " + std::to_string(count) + " frames, not " + std::to_string(frames);
    return false;
  }
  if (!plan.withSound) return true;
  if (!hasAudio) {
    error = path + ": the written file has no sound";
    return false;
  }
  if (!soundSpansPicture) return true;
  AudioReader* sound = nullptr;
  AudioReaderInfo info{};
  const bool read = hasAudio && OpenAudioReader(path.c_str(), &sound) == 0 && GetAudioReaderInfo(sound, &info) == 0;
  if (sound) CloseAudioReader(sound);
  const double seconds = double(frames) / plan.fps;
  if (!read || std::fabs(info.endSeconds - info.firstSeconds - seconds) > kSoundSlackSeconds) {
    error = path + ": the written file's sound " +
            (read ? "lasts " + std::to_string(info.endSeconds - info.firstSeconds) + " s, not " +
                        std::to_string(seconds) + " s"
                  : std::string("cannot be read"));
    return false;
  }
  return true;
}

}  // namespace ostrel::host
