// The clip of the playback and export benchmarks: 10 s of 1080p30 H.264
// (B-frames, 1 s GOP) with 48 kHz AAC, made once with the ffmpeg program in
// the system's temporary folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>

namespace ostrel::bench {

inline std::string clip1080p30() {
  const std::string path = (std::filesystem::temp_directory_path() / "ostrel-bench-1080p30-10s.mp4").string();
  if (std::filesystem::exists(path)) return path;
  const std::string partial = path + ".part.mp4";
  const std::string command =
      "ffmpeg -hide_banner -loglevel error -nostdin -y "
      "-f lavfi -i testsrc2=s=1920x1080:r=30:d=10 "
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=10 "
      "-c:v libx264 -preset veryfast -pix_fmt yuv420p -g 30 -bf 3 -c:a aac -b:a 128k '" + partial + "'";
  std::printf("making %s ...\n", path.c_str());
  if (std::system(command.c_str()) != 0) return {};
  std::filesystem::rename(partial, path);
  return path;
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
