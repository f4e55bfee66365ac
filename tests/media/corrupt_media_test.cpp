// A corpus of damaged media made from the tiny fixtures at test time (bit
// flips, truncations, zeroed ranges, packets swapped inside an intact
// container; every file from its own fixed seed), each file read the way a
// host reads media: open, random frame fetch, thumbnails, export reading to
// the end, waveform and proxy; every 32nd file also plays for a moment with
// a seek, a pause and a stop. No file may crash the process, take longer
// than a fixed bound, leak (checked by LeakSanitizer when each worker exits
// in the sanitizer build) or return a result outside the documented ones.
//
// The files are shared out among a few forked workers; the parent watches
// which file each worker is on, so a crash or a hang names its file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include <ostrel/media.h>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using ostrel::test::fixturePath;
using ostrel::test::TempDir;

constexpr int kFilesPerSource = 520;
constexpr int kWorkers = 4;
// Far above what a tiny file needs even under a sanitizer (well below a
// second); only a hang reaches it.
constexpr int kSecondsPerFile = 30;
constexpr int kSlot = 9;
// Every so many files also play for a moment (playback waits are real time).
constexpr size_t kPlaybackEvery = 32;

const char* const kSources[] = {"tiny.mp4", "tiny.mov", "tiny.mkv", "tiny.webm"};

enum class Damage { BitFlips, Truncation, ZeroedRanges, SwappedPackets };
const char* damageName(Damage d) {
  switch (d) {
    case Damage::BitFlips: return "bit flips";
    case Damage::Truncation: return "truncation";
    case Damage::ZeroedRanges: return "zeroed ranges";
    case Damage::SwappedPackets: return "swapped packets";
  }
  return "?";
}

struct CorruptFile {
  std::string path;
  std::string source;
  Damage damage;
  uint64_t seed;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Every packet of a file, in file order, with the streams' parameters.
struct Demuxed {
  std::vector<AVPacket*> packets;
  AVFormatContext* input = nullptr;
  ~Demuxed() {
    for (AVPacket* p : packets) av_packet_free(&p);
    avformat_close_input(&input);
  }
};

bool demux(const std::string& path, Demuxed& out) {
  if (avformat_open_input(&out.input, path.c_str(), nullptr, nullptr) < 0) return false;
  if (avformat_find_stream_info(out.input, nullptr) < 0) return false;
  for (;;) {
    AVPacket* p = av_packet_alloc();
    if (av_read_frame(out.input, p) < 0) {
      av_packet_free(&p);
      break;
    }
    out.packets.push_back(p);
  }
  return out.packets.size() >= 4;
}

// Writes the packets into a new file of the source's container with the
// data of a few pairs of same-stream packets exchanged; timestamps stay, so
// the container is well-formed and only the decoders meet the damage.
bool writeSwapped(const Demuxed& in, const std::string& path, std::mt19937_64& rng) {
  std::vector<AVPacket*> packets;
  for (AVPacket* p : in.packets) packets.push_back(av_packet_clone(p));
  const int pairs = 1 + int(rng() % 3);
  for (int k = 0; k < pairs; ++k) {
    const size_t a = rng() % packets.size();
    std::vector<size_t> same;
    for (size_t i = 0; i < packets.size(); ++i)
      if (i != a && packets[i]->stream_index == packets[a]->stream_index) same.push_back(i);
    if (same.empty()) continue;
    const size_t b = same[rng() % same.size()];
    std::swap(packets[a]->buf, packets[b]->buf);
    std::swap(packets[a]->data, packets[b]->data);
    std::swap(packets[a]->size, packets[b]->size);
  }
  AVFormatContext* out = nullptr;
  bool ok = avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) >= 0;
  for (unsigned i = 0; ok && i < in.input->nb_streams; ++i) {
    AVStream* s = avformat_new_stream(out, nullptr);
    ok = s && avcodec_parameters_copy(s->codecpar, in.input->streams[i]->codecpar) >= 0;
    if (ok) {
      s->codecpar->codec_tag = 0;
      s->time_base = in.input->streams[i]->time_base;
    }
  }
  ok = ok && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  ok = ok && avformat_write_header(out, nullptr) >= 0;
  for (AVPacket* p : packets) {
    if (ok) {
      av_packet_rescale_ts(p, in.input->streams[p->stream_index]->time_base,
                           out->streams[p->stream_index]->time_base);
      av_write_frame(out, p);
    }
    av_packet_free(&p);
  }
  if (ok) av_write_trailer(out);
  if (out) avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

std::string damaged(const std::string& original, Damage damage, std::mt19937_64& rng) {
  std::string bytes = original;
  switch (damage) {
    case Damage::BitFlips: {
      const int flips = 1 + int(rng() % 24);
      for (int i = 0; i < flips; ++i) bytes[rng() % bytes.size()] ^= char(1 << (rng() % 8));
      break;
    }
    case Damage::Truncation:
      bytes.resize(rng() % bytes.size());
      break;
    case Damage::ZeroedRanges: {
      const int ranges = 1 + int(rng() % 3);
      for (int i = 0; i < ranges; ++i) {
        const size_t at = rng() % bytes.size();
        const size_t length = std::min<size_t>(1 + rng() % 512, bytes.size() - at);
        std::memset(&bytes[at], 0, length);
      }
      break;
    }
    case Damage::SwappedPackets:
      break;  // made by writeSwapped
  }
  return bytes;
}

std::vector<CorruptFile> makeCorpus(const TempDir& dir) {
  std::vector<CorruptFile> files;
  for (const char* source : kSources) {
    const std::string path = fixturePath(source);
    const std::string original = readAll(path);
    if (original.empty()) ADD_FAILURE() << "missing fixture " << source;
    Demuxed demuxed;
    const bool haveSwap = demux(path, demuxed);
    EXPECT_TRUE(haveSwap) << source;
    const std::string ext = std::strrchr(source, '.');
    for (int i = 0; i < kFilesPerSource && !original.empty(); ++i) {
      const uint64_t seed = 0x05712e1ull * 1000003u + files.size();
      std::mt19937_64 rng(seed);
      CorruptFile file{dir.file("corrupt" + std::to_string(files.size()) + ext), source,
                       Damage(i % 4), seed};
      if (file.damage == Damage::SwappedPackets) {
        if (!haveSwap || !writeSwapped(demuxed, file.path, rng)) file.damage = Damage::BitFlips;
      }
      if (file.damage != Damage::SwappedPackets) writeAll(file.path, damaged(original, file.damage, rng));
      files.push_back(file);
    }
  }
  return files;
}

// What a worker tells the parent, in memory shared across fork.
struct WorkerState {
  std::atomic<int64_t> current;        // index of the file being read, -1 none
  std::atomic<int64_t> startedMillis;  // when it was begun (steady clock)
  std::atomic<int64_t> opened;         // files that OpenMedia accepted
  std::atomic<int64_t> framesRead;     // frames delivered by any reader
  std::atomic<int64_t> proxies;        // proxies written
  char violation[256];                 // a result outside the documented set
};

int64_t nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Real-time playback of a damaged file: the playback threads meet the
// damage while the host pulls frames, seeks, pauses and stops.
template <typename Note, typename Check>
void playBriefly(MediaContext* ctx, int64_t span, std::mt19937_64& rng, Note& note, Check& check,
                 WorkerState& state) {
  static std::vector<uint8_t> buffer(640 * 480 * 4);
  const int32_t started = InitializePlayback(ctx);
  note(check(started, {0, -2}, "InitializePlayback"));
  if (started != 0) return;
  auto pull = [&](int times) {
    for (int i = 0; i < times; ++i) {
      int32_t w, h, bpp;
      double seconds;
      const int32_t r = GetSyncedFrame(ctx, buffer.data(), 0, &w, &h, &bpp, &seconds);
      note(check(r, {0, -3, -4}, "GetSyncedFrame"));
      state.framesRead.fetch_add(r == 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  note(check(Play(ctx), {0}, "Play"));
  pull(20);
  double seconds = 0;
  note(check(SeekAndPrepare(ctx, int64_t(rng() % uint64_t(span)), 0, 0, &seconds), {0, 1, -5},
             "SeekAndPrepare"));
  pull(10);
  note(check(Pause(ctx), {0}, "Pause"));
  note(check(StopPlayback(ctx), {0}, "StopPlayback"));
  note(check(Play(ctx), {0}, "Play"));
  pull(5);
}

// Returns an empty text, or what went against the documented results.
// `playback` adds a brief real-time playback.
std::string readLikeAHost(const CorruptFile& file, const std::string& scratch, uint64_t seed,
                          bool playback, WorkerState& state) {
  std::mt19937_64 rng(seed);
  auto check = [](int32_t r, std::initializer_list<int32_t> allowed, const char* what) {
    return std::find(allowed.begin(), allowed.end(), r) != allowed.end()
               ? std::string() : std::string(what) + " returned " + std::to_string(r);
  };
  std::string bad;
  auto note = [&bad](const std::string& problem) {
    if (bad.empty()) bad = problem;
  };

  MediaContext* ctx = nullptr;
  const int32_t divisor = 1 + int32_t(rng() % 2);
  const int32_t opened = OpenMedia(file.path.c_str(), &ctx, 0, divisor, kSlot);
  note(check(opened, {0, -2, -3, -4, -6, -7, -8}, "OpenMedia"));
  if (opened == 0) {
    state.opened.fetch_add(1);
    int32_t width = 0, height = 0, bpp = 0;
    double fps = 0, seconds = 0;
    int64_t frames = 0;
    note(check(GetVideoInfo(ctx, &width, &height, &bpp, &fps, &frames), {0}, "GetVideoInfo"));
    const int64_t span = std::max<int64_t>(frames, 1) + 3;
    for (int i = 0; i < 4; ++i) {
      const int32_t r = GetFrameAt(ctx, int64_t(rng() % span) - 1, 0, 0, &seconds);
      note(check(r, {0, 1, -1}, "GetFrameAt"));
      state.framesRead.fetch_add(r == 0);
    }
    if (width > 0 && height > 0 && int64_t(width) * height <= 4096 * 4096) {
      std::vector<uint8_t> thumb(size_t(width) * height * 4);
      for (int i = 0; i < 2; ++i) {
        const int32_t r = GetFrameAtSamune(ctx, int64_t(rng() % span), thumb.data(),
                                           int32_t(thumb.size()), &seconds);
        note(check(r, {0, 1, -1, -2, -4, -5, -21}, "GetFrameAtSamune"));
      }
    }
    int32_t r = ExportSeek(ctx, int64_t(rng() % span) / 2, 0, 0, &seconds);
    note(check(r, {0, 1, 2, -20, -1, -5}, "ExportSeek"));
    // Every call reads at most one packet: a tiny file ends long before.
    for (int calls = 0; calls < 5000 && r != 2 && r != -1; ++calls) {
      r = GetNextFrameSequential(ctx, 0, 0, &seconds);
      note(check(r, {0, 1, 2, -4, -1, -5}, "GetNextFrameSequential"));
      state.framesRead.fetch_add(r == 1);
      if (calls == 4999) note("GetNextFrameSequential never reached the end");
    }
    note(check(GetFrameFastForward(ctx, span, 0, 0, &seconds), {0, 1, 2, -4, -1, -5},
               "GetFrameFastForward"));
    if (playback) playBriefly(ctx, span, rng, note, check, state);
    CloseMedia(ctx);
  }

  const std::string waveform = scratch + "/waveform";
  note(check(GenerateWaveformFile(file.path.c_str(), waveform.c_str(), nullptr),
             {0, -1, -2, -3, -4, -5, -6, -7, -8, -9}, "GenerateWaveformFile"));
  char error[256] = "";
  const std::string proxy = scratch + "/proxy.mov";
  const int32_t made =
      CreateProxyFile(file.path.c_str(), proxy.c_str(), "libx264", 0, 300, 0, error, sizeof error);
  note(check(made, {0, -1}, "CreateProxyFile"));
  state.proxies.fetch_add(made == 0);
  if (made == -1 && error[0] == '\0') note("CreateProxyFile failed without a message");
  std::remove(waveform.c_str());
  std::remove(proxy.c_str());
  return bad;
}

[[noreturn]] void runWorker(const std::vector<CorruptFile>& files, int worker, WorkerState& state,
                            const std::string& scratch) {
  std::vector<uint8_t> target(640 * 480 * 4);
  SetGlobalVideoTargetPointer(kSlot, target.data(), 640, 480);
  for (size_t i = size_t(worker); i < files.size(); i += kWorkers) {
    state.startedMillis = nowMillis();
    state.current = int64_t(i);
    const std::string bad = readLikeAHost(files[i], scratch, files[i].seed ^ 0x9e3779b9u,
                                          i % kPlaybackEvery == 0, state);
    if (!bad.empty()) {
      std::snprintf(state.violation, sizeof state.violation, "%s", bad.c_str());
      std::_Exit(3);
    }
  }
  state.current = -1;
  // A normal exit: LeakSanitizer (in the sanitizer build) checks here and
  // makes the exit status non-zero on a leak.
  std::exit(0);
}

std::string describe(const CorruptFile& f, size_t index) {
  return "file #" + std::to_string(index) + " (" + f.source + ", " + damageName(f.damage) +
         ", seed " + std::to_string(f.seed) + ")";
}

TEST(CorruptMedia, EveryDamagedFileFailsOrReadsCleanly) {
  TempDir dir;
  const std::vector<CorruptFile> files = makeCorpus(dir);
  ASSERT_GE(files.size(), 2000u);
  std::set<Damage> kinds;
  for (const CorruptFile& f : files) kinds.insert(f.damage);
  EXPECT_EQ(kinds.size(), 4u) << "every kind of damage is in the corpus";

  // Quiet the expected complaints of the decoders about damaged data.
  av_log_set_level(AV_LOG_QUIET);
  setenv("OSTREL_AUDIO_OUTPUT", "silent", 0);
  void* shared = mmap(nullptr, sizeof(WorkerState) * kWorkers, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* states = new (shared) WorkerState[kWorkers];
  std::vector<pid_t> pids(kWorkers, -1);
  for (int w = 0; w < kWorkers; ++w) {
    states[w].current = -1;
    states[w].startedMillis = nowMillis();
    states[w].opened = 0;
    states[w].framesRead = 0;
    states[w].proxies = 0;
    states[w].violation[0] = '\0';
    const std::string scratch = dir.file("worker" + std::to_string(w));
    ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) runWorker(files, w, states[w], scratch);
    pids[w] = pid;
  }

  int running = kWorkers;
  while (running > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int w = 0; w < kWorkers; ++w) {
      if (pids[w] < 0) continue;
      int status = 0;
      const pid_t done = waitpid(pids[w], &status, WNOHANG);
      const int64_t at = states[w].current;
      if (done == pids[w]) {
        pids[w] = -1;
        --running;
        const std::string where = at >= 0 ? " at " + describe(files[size_t(at)], size_t(at)) : "";
        if (WIFSIGNALED(status)) {
          ADD_FAILURE() << "worker " << w << " died of signal " << WTERMSIG(status) << where;
        } else if (WEXITSTATUS(status) == 3) {
          ADD_FAILURE() << states[w].violation << " for" << where;
        } else if (WEXITSTATUS(status) != 0) {
          ADD_FAILURE() << "worker " << w << " exited with " << WEXITSTATUS(status)
                        << (at >= 0 ? where : " after its last file (a leak report?)");
        }
      } else if (at >= 0 && nowMillis() - states[w].startedMillis > kSecondsPerFile * 1000) {
        kill(pids[w], SIGKILL);
        waitpid(pids[w], &status, 0);
        pids[w] = -1;
        --running;
        ADD_FAILURE() << "no answer within " << kSecondsPerFile << " s for "
                      << describe(files[size_t(at)], size_t(at));
      }
    }
  }

  int64_t opened = 0, frames = 0, proxies = 0;
  for (int w = 0; w < kWorkers; ++w) {
    opened += states[w].opened;
    frames += states[w].framesRead;
    proxies += states[w].proxies;
  }
  // The damage must leave most files openable, or the corpus would only
  // test the failure of OpenMedia.
  EXPECT_GT(opened, int64_t(files.size()) / 2);
  EXPECT_GT(frames, opened);
  EXPECT_GT(proxies, opened / 2);
  std::printf("%zu damaged files: %lld opened, %lld frames delivered, %lld proxies\n",
              files.size(), static_cast<long long>(opened), static_cast<long long>(frames),
              static_cast<long long>(proxies));
  munmap(shared, sizeof(WorkerState) * kWorkers);
}

}  // namespace
