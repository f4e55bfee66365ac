#include "mix/mixer.h"

#include <algorithm>
#include <limits>

#include "io/freed_memory.h"
#include "mix/mix_ahead.h"

namespace ostrel::host {
namespace {

// Frames mixed at once: the size of the mixer's own buffers.
constexpr int64_t kBlock = 4096;
constexpr int64_t kNowhere = std::numeric_limits<int64_t>::min();
// How far a piece's stretcher works ahead of the mix: a quarter of a second.
constexpr int64_t kStretchAhead = 12000;

}  // namespace

struct Mixer::Voice {
  std::unique_ptr<SoundFeed> feed;
  std::unique_ptr<TimeStretch> stretch;  // pieces not at speed 1
  int64_t next = kNowhere;        // the output sample the voice goes on from
  int64_t sourceNext = kNowhere;  // where the feed stands
  // The stretcher at work ahead from `next` on; while it is, only its
  // thread touches the feed and the stretcher. Last: it stops first.
  std::unique_ptr<MixAhead> ahead;

  // Stretches on a worker from where the feed stands, `frames` samples
  // (the rest of the piece).
  void stretchAhead(int64_t frames) {
    ahead = std::make_unique<MixAhead>(
        [this](float* out, int64_t n, std::string& error) { return stretch->render(*feed, out, n, error); }, frames,
        kStretchAhead);
  }
};

PeakLimiter limiterFor(const MixOptions& options) {
  return options.truePeakDb ? PeakLimiter(static_cast<float>(gainOfDecibels(*options.truePeakDb)),
                                          PeakLimiter::Detect::TruePeak)
                            : PeakLimiter(PeakLimiter::kCeiling, PeakLimiter::Detect::SamplePeak);
}

Mixer::Mixer(std::vector<SoundPiece> pieces, FeedOpener open, MixOptions options)
    : pieces_(std::move(pieces)),
      open_(std::move(open)),
      options_(options),
      gain_(static_cast<float>(gainOfDecibels(options.gainDb))),
      voices_(pieces_.size()),
      limiter_(limiterFor(options)),
      block_(2 * kBlock),
      piece_(2 * kBlock) {}

Mixer::~Mixer() = default;

void Mixer::closeVoice(std::unique_ptr<Voice>& voice) {
  if (!voice) return;
  voice.reset();
  handBackFreedMemory();
}

size_t Mixer::openFeeds() const {
  return static_cast<size_t>(std::count_if(voices_.begin(), voices_.end(), [](const auto& v) { return v != nullptr; }));
}

void Mixer::seek(int64_t sample) {
  position_ = sample;
  primed_ = false;
}

bool Mixer::mix(float* out, int64_t frames, std::string& error) {
  if (options_.limit && !primed_) {
    // The limiter gives each sample out delay() samples after it took it
    // in: it is fed from that many samples ahead of the play position,
    // starting with the delay's worth whose output is dropped.
    limiter_.reset();
    const int delay = limiter_.delay();
    if (!mixRaw(block_.data(), position_, delay, error)) return false;
    for (int64_t i = 0; i < 2 * delay; ++i) block_[i] *= gain_;
    limiter_.process(block_.data(), piece_.data(), delay);
    rawPosition_ = position_ + delay;
    primed_ = true;
  }
  if (!options_.limit) rawPosition_ = position_;
  for (int64_t done = 0; done < frames;) {
    const int64_t n = std::min(kBlock, frames - done);
    if (!mixRaw(block_.data(), rawPosition_, n, error)) return false;
    for (int64_t i = 0; i < 2 * n; ++i) block_[i] *= gain_;
    float* target = out + 2 * done;
    if (options_.limit) limiter_.process(block_.data(), target, n);
    else std::copy(block_.begin(), block_.begin() + 2 * n, target);
    rawPosition_ += n;
    position_ += n;
    done += n;
  }
  return true;
}

bool Mixer::mixRaw(float* sum, int64_t first, int64_t frames, std::string& error) {
  std::fill(sum, sum + 2 * frames, 0.0f);
  const int64_t last = first + frames;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    const SoundPiece& piece = pieces_[i];
    std::unique_ptr<Voice>& voice = voices_[i];
    if (piece.end <= first || piece.start >= last + kOpenAhead) {
      closeVoice(voice);  // over (or, after a seek back, not yet due)
      continue;
    }
    if (!voice) {
      voice = std::make_unique<Voice>();
      voice->feed = open_(piece.path, error);
      if (!voice->feed) {
        error = piece.where + ": " + error;
        voice.reset();
        return false;
      }
      if (compare(piece.speed, Rational{1, 1}) != 0)
        voice->stretch = std::make_unique<TimeStretch>(piece.speed, piece.keepPitch);
    }
    const int64_t from = std::max(first, piece.start), to = std::min(last, piece.end);
    if (from >= to) {
      // Due soon: position the feed now, so that its decoding is done early.
      const int64_t source = sourceSampleAt(piece, piece.start);
      if (voice->next != piece.start) {
        voice->ahead.reset();
        if (!voice->feed->seek(source, error)) return false;
        voice->sourceNext = source;
        voice->next = piece.start;
        if (voice->stretch) voice->stretch->reset();
        if (voice->stretch && options_.stretchAhead) voice->stretchAhead(piece.end - piece.start);
      }
      continue;
    }
    if (!renderPiece(piece, *voice, from, to - from, piece_.data(), error)) {
      error = piece.where + ": " + error;
      return false;
    }
    float* into = sum + 2 * (from - first);
    for (int64_t s = from; s < to; ++s) {
      const float g = static_cast<float>(pieceGain(piece, s));
      const int64_t k = s - from;
      into[2 * k] += piece_[2 * k] * g;
      into[2 * k + 1] += piece_[2 * k + 1] * g;
    }
    if (piece.end <= last) closeVoice(voice);
  }
  return true;
}

bool Mixer::renderPiece(const SoundPiece& piece, Voice& voice, int64_t first, int64_t frames, float* out,
                        std::string& error) {
  if (voice.stretch) {
    if (voice.next != first) {
      voice.ahead.reset();
      voice.stretch->reset();
      voice.sourceNext = sourceSampleAt(piece, first);
      if (!voice.feed->seek(voice.sourceNext, error)) return false;
      if (options_.stretchAhead) voice.stretchAhead(piece.end - first);
    }
    if (voice.ahead ? !voice.ahead->pull(out, frames, error) : !voice.stretch->render(*voice.feed, out, frames, error))
      return false;
    voice.next = first + frames;
    voice.sourceNext = kNowhere;  // the stretcher reads ahead of what it gave
    return true;
  }
  for (int64_t s = first; s < first + frames;) {
    const int64_t source = sourceSampleAt(piece, s);
    int64_t run = first + frames - s;
    if (piece.loopLength > 0) run = std::min(run, piece.sourceStart + piece.loopLength - source);
    if (source != voice.sourceNext && !voice.feed->seek(source, error)) return false;
    if (!voice.feed->read(out + 2 * (s - first), run, error)) return false;
    voice.sourceNext = source + run;
    s += run;
  }
  voice.next = first + frames;
  return true;
}

}  // namespace ostrel::host
