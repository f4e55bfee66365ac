// Helpers shared by the benchmarks: test clips made once with the ffmpeg
// program in the system's temporary folder, wall-clock and CPU timing, and
// peak memory.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>

namespace ostrel::bench {

// The clip `fileName` in the temporary folder, made on first use by running
// ffmpeg with `inputAndCodecArgs` (inputs and codec options, no output). It is
// written under a temporary name and renamed when complete, so an interrupted
// run never leaves a half clip behind for the next. Empty on failure.
inline std::string cachedClip(const std::string& fileName, const std::string& inputAndCodecArgs) {
  const std::string path = (std::filesystem::temp_directory_path() / fileName).string();
  if (std::filesystem::exists(path)) return path;
  const std::string partial = path + ".part" + std::filesystem::path(fileName).extension().string();
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y " + inputAndCodecArgs + " '" + partial + "'";
  std::printf("making %s ...\n", path.c_str());
  if (std::system(command.c_str()) != 0) return {};
  std::filesystem::rename(partial, path);
  return path;
}

// The clip of the playback and export benchmarks: 10 s of 1080p30 H.264
// (B-frames, 1 s GOP) with 48 kHz AAC.
inline std::string clip1080p30() {
  return cachedClip("ostrel-bench-1080p30-10s.mp4",
                    "-f lavfi -i testsrc2=s=1920x1080:r=30:d=10 "
                    "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 "
                    "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -bf 3 -c:a aac -b:a 128k");
}

// The same picture with its sound starting 3 s late (7 s of tone).
inline std::string clip1080p30LateAudio() {
  return cachedClip("ostrel-bench-1080p30-10s-late-audio.mp4",
                    "-f lavfi -i testsrc2=s=1920x1080:r=30:d=10 "
                    "-itsoffset 3 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=7 "
                    "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -bf 3 -c:a aac -b:a 128k");
}

// Wall-clock seconds that `work` takes.
template <typename Work>
double timed(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// User plus system CPU seconds of this process (RUSAGE_SELF) or of its
// waited-for children (RUSAGE_CHILDREN).
inline double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Peak resident memory of this process in MiB.
inline double peakResidentMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace ostrel::bench
