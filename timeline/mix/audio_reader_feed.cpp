/*
 * Presents the media library's audio reader as a sound feed and turns its result codes into
 * messages that begin with the file's path. The feed opener and the end lookup share one open
 * step, so a file that cannot be opened gives the same message from both. A feed owns its reader
 * and keeps no position itself: a read goes on from wherever the reader stands.
 */
#include "mix/audio_reader_feed.h"

#include <algorithm>
#include <memory>

#include <ostrel/media.h>

#include "io/media_file.h"

namespace ostrel::host {
namespace {

// A code not listed gets the general text; openReader appends the number to the message, so such
// codes can still be told apart.
std::string openError(const std::string& path, int32_t code) {
  switch (code) {
    case -2: return unreadableReason(path);
    case -3: return "the stream information cannot be read";
    case -4: return "no audio stream";
    case -5: return "no decoder for its sound";
    case -6: return "its sound cannot be converted";
    case -7: return "out of memory";
    default: return "cannot be opened";
  }
}

struct ReaderCloser {
  void operator()(AudioReader* r) const { CloseAudioReader(r); }
};
using ReaderPtr = std::unique_ptr<AudioReader, ReaderCloser>;

ReaderPtr openReader(const std::string& path, std::string& error) {
  AudioReader* reader = nullptr;
  const int32_t rc = OpenAudioReader(path.c_str(), &reader);
  if (rc != 0) {
    error = path + ": " + openError(path, rc) + " (code " + std::to_string(rc) + ")";
    return nullptr;
  }
  return ReaderPtr(reader);
}

class ReaderFeed : public SoundFeed {
 public:
  ReaderFeed(ReaderPtr reader, std::string path) : reader_(std::move(reader)), path_(std::move(path)) {}

  bool seek(int64_t sample, std::string& error) override {
    const int32_t rc = SeekAudioReader(reader_.get(), sample, 1, OSTREL_AUDIO_READER_RATE);
    if (rc == 0) return true;
    error = path_ + ": cannot seek its sound (code " + std::to_string(rc) + ")";
    return false;
  }

  bool read(float* interleaved, int64_t frames, std::string& error) override {
    // The reader takes 32-bit counts; a mixer's blocks are far smaller.
    constexpr int64_t kMost = 1 << 20;
    // 2,500,000 frames are read as 1,048,576 twice and then 402,848. Frames are stereo pairs,
    // hence the write offset of 2 * done floats.
    for (int64_t done = 0; done < frames;) {
      const int32_t n = static_cast<int32_t>(std::min(kMost, frames - done));
      const int32_t rc = ReadAudioReader(reader_.get(), interleaved + 2 * done, n, nullptr);
      if (rc < 0) {
        error = path_ + ": its sound cannot be decoded (code " + std::to_string(rc) + ")";
        return false;
      }
      done += n;
    }
    return true;
  }

 private:
  ReaderPtr reader_;
  std::string path_;
};

}  // namespace

// Each call of the opener opens a reader of its own, so feeds on the same file keep separate
// positions.
FeedOpener audioReaderFeeds() {
  return [](const std::string& path, std::string& error) -> std::unique_ptr<SoundFeed> {
    ReaderPtr reader = openReader(path, error);
    if (!reader) return nullptr;
    return std::make_unique<ReaderFeed>(std::move(reader), path);
  };
}

// The reader lives only for this lookup; when it cannot be opened, endSample is left as it was.
bool soundEndOf(const std::string& path, int64_t& endSample, std::string& error) {
  ReaderPtr reader = openReader(path, error);
  if (!reader) return false;
  AudioReaderInfo info{};
  GetAudioReaderInfo(reader.get(), &info);
  endSample = info.endSample;
  return true;
}

}  // namespace ostrel::host
