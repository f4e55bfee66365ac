// GenerateWaveformFile on a 60 s file (AAC 48 kHz stereo with a small H.264
// video stream) against the ffmpeg program decoding and mixing the same audio
// to mono 16-bit in the same run:
//   ffmpeg -i FILE -vn -ac 1 -f s16le -y /dev/null
// Prints the best of several rounds for both and the ratio reference / ours
// (goal: at least 1.0, ours as fast or faster).
//
//   bench_waveform [FILE] [ROUNDS]
// Without FILE the clip is made once with the ffmpeg program in the system's
// temporary folder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <ostrel/media.h>

#include "bench/bench_support.h"

namespace {

std::string makeClip() {
  return ostrel::bench::cachedClip(
      "ostrel-bench-60s-aac.mp4",
      "-f lavfi -i testsrc2=s=320x240:r=25:d=60 "
      "-f lavfi -i \"aevalsrc=exprs=0.4*sin(2*PI*440*t)*sin(PI*t/3)|0.3*sin(2*PI*660*t):sample_rate=48000:d=60\" "
      "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 160k");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : makeClip();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (path.empty()) {
    std::fprintf(stderr, "bench_waveform: could not make the clip (is ffmpeg installed?)\n");
    return 1;
  }
  const std::string out = (std::filesystem::temp_directory_path() / "ostrel-bench-waveform.wf").string();
  const std::string reference =
      "ffmpeg -hide_banner -loglevel error -nostdin -i '" + path + "' -vn -ac 1 -f s16le -y /dev/null";

  double ours = 1e9, theirs = 1e9;
  for (int round = 0; round < rounds; ++round) {
    int32_t result = 0;
    ours = std::min(ours, ostrel::bench::timed([&] { result = GenerateWaveformFile(path.c_str(), out.c_str(), nullptr); }));
    if (result != 0) {
      std::fprintf(stderr, "bench_waveform: GenerateWaveformFile returned %d\n", result);
      return 1;
    }
    int status = 0;
    theirs = std::min(theirs, ostrel::bench::timed([&] { status = std::system(reference.c_str()); }));
    if (status != 0) {
      std::fprintf(stderr, "bench_waveform: the ffmpeg reference failed\n");
      return 1;
    }
  }
  const auto peaks = std::filesystem::file_size(out) / 2;
  std::filesystem::remove(out);
  std::printf("waveform of %s (%ju peaks), best of %d rounds\n", path.c_str(), static_cast<uintmax_t>(peaks), rounds);
  std::printf("  GenerateWaveformFile   %8.3f s\n", ours);
  std::printf("  ffmpeg -ac 1 s16le     %8.3f s\n", theirs);
  std::printf("  ratio reference/ours   %8.2f  (goal >= 1.0)\n", theirs / ours);
  return 0;
}
