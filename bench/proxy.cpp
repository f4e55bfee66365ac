// CreateProxyFile with libx264 on a 10 s 1080p file against the ffmpeg
// program doing the same transcode in the same run: half size with bilinear
// scaling, every frame a key frame, the same bit rate, no audio, MOV:
//   ffmpeg [-threads 1] -i FILE [-filter_threads 1]
//          -vf scale=iw/2:ih/2:flags=bilinear -c:v libx264 -g 1
//          -b:v Nk -pix_fmt yuv420p -an -f mov -y OUT
// Two references: the decoder and the scaling on one thread (libx264 on its
// automatic threads), and the program on all its default threads. The
// library decodes on threads and scales on the calling thread. Prints the
// best of several rounds and the ratios reference / ours (goal: at least
// 0.95 against the first, 1.0 against the second).
//
//   bench_proxy [FILE] [ROUNDS] [KBPS]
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
  return ostrel::bench::cachedClip("ostrel-bench-10s-1080p.mp4",
                                   "-f lavfi -i testsrc2=s=1920x1080:r=25:d=10 "
                                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 "
                                   "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 50 -bf 3 -c:a aac -b:a 128k");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : makeClip();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const int kbps = argc > 3 ? std::max(1, std::atoi(argv[3])) : 6000;
  if (path.empty()) {
    std::fprintf(stderr, "bench_proxy: could not make the clip (is ffmpeg installed?)\n");
    return 1;
  }
  const auto temp = std::filesystem::temp_directory_path();
  const std::string ourOut = (temp / "ostrel-bench-proxy-ours.mov").string();
  const std::string theirOut = (temp / "ostrel-bench-proxy-ffmpeg.mov").string();
  auto referenceCommand = [&](const std::string& inputThreads, const std::string& filterThreads) {
    return "ffmpeg -hide_banner -loglevel error -nostdin " + inputThreads + " -i '" + path + "' " +
           filterThreads + " -vf scale=iw/2:ih/2:flags=bilinear -c:v libx264 -g 1 -b:v " +
           std::to_string(kbps) + "k -pix_fmt yuv420p -an -f mov -y '" + theirOut + "'";
  };
  const std::string reference = referenceCommand("-threads 1", "-filter_threads 1");
  const std::string threadedReference = referenceCommand("", "");

  double ours = 1e9, theirs = 1e9, threaded = 1e9;
  for (int round = 0; round < rounds; ++round) {
    int32_t result = 0;
    char error[256] = "";
    ours = std::min(ours, ostrel::bench::timed([&] {
      result = CreateProxyFile(path.c_str(), ourOut.c_str(), "libx264", 0, kbps, 0, error, sizeof error);
    }));
    if (result != 0) {
      std::fprintf(stderr, "bench_proxy: CreateProxyFile failed: %s\n", error);
      return 1;
    }
    int status = 0;
    theirs = std::min(theirs, ostrel::bench::timed([&] { status = std::system(reference.c_str()); }));
    if (status == 0) {
      threaded = std::min(threaded, ostrel::bench::timed([&] { status = std::system(threadedReference.c_str()); }));
    }
    if (status != 0) {
      std::fprintf(stderr, "bench_proxy: the ffmpeg reference failed\n");
      return 1;
    }
  }
  const auto ourBytes = std::filesystem::file_size(ourOut), theirBytes = std::filesystem::file_size(theirOut);
  std::filesystem::remove(ourOut);
  std::filesystem::remove(theirOut);
  std::printf("proxy of %s with libx264 at %d kbit/s, best of %d rounds\n", path.c_str(), kbps, rounds);
  std::printf("  CreateProxyFile        %8.3f s  (%ju bytes)\n", ours, static_cast<uintmax_t>(ourBytes));
  std::printf("  ffmpeg, one thread     %8.3f s  (%ju bytes)\n", theirs, static_cast<uintmax_t>(theirBytes));
  std::printf("  ffmpeg, its threads    %8.3f s\n", threaded);
  std::printf("  ratio one thread/ours  %8.2f  (goal >= 0.95)\n", theirs / ours);
  std::printf("  ratio threads/ours     %8.2f  (goal >= 1.0)\n", threaded / ours);
  return 0;
}
