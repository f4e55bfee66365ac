// ostrel proxy FILE OUT.mov [--encoder NAME] [--kbps N] [--verbose]: a
// half-size intra-only proxy. Without --encoder it tries the hardware
// encoders the library lists, then libx264, as an editor does.
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <ostrel/media.h>

#include "cli/args.h"
#include "commands/commands.h"
#include "export/export_checks.h"
#include "io/media_file.h"
#include "scene/same_file.h"

namespace ostrel::host {
namespace {

constexpr const char* kUsage =
    "usage: ostrel proxy FILE OUT.mov [--encoder NAME] [--kbps N] [--verbose]\n"
    "  Writes a proxy of FILE's video: half the width and height (rounded down\n"
    "  to even), every frame a key frame, H.264 in a MOV container, no audio.\n"
    "  Without --encoder, the hardware H.264 encoders of this machine are tried\n"
    "  first, then libx264.\n"
    "  --kbps sets the bit rate (default 6000). --verbose prints the\n"
    "  library's log lines.\n";

constexpr long kDefaultKbps = 6000;

void printLogLine(const char* line) { std::fprintf(stderr, "  log: %s\n", line); }

std::vector<std::string> listedEncoders() {
  char list[1024];
  GetAvailableEncoders(list, sizeof list);
  std::vector<std::string> names;
  std::stringstream stream(list);
  for (std::string name; std::getline(stream, name, ',');) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace

int runProxy(int argc, char** argv) {
  Args args(argc, argv);
  if (args.wantsHelp()) return printUsage(kUsage, stdout, 0);
  std::string encoder, error;
  long kbps = kDefaultKbps;
  const bool verbose = args.takeFlag("--verbose");
  if (!args.takeString("--encoder", encoder, error) || !args.takeLong("--kbps", kbps, 1, 2000000, error) ||
      !args.expectPositional(2, error)) {
    std::fprintf(stderr, "ostrel proxy: %s\n", error.c_str());
    return printUsage(kUsage, stderr, 2);
  }
  const std::string file = args.positional(0), out = args.positional(1);
  // No encoder writes into a folder that is not there.
  if (!checkOutputPath(out, error) || !checkOutputsAreNotInputs({out}, {{"the input", file}}, error)) {
    std::fprintf(stderr, "ostrel proxy: %s\nostrel proxy: no proxy was written\n", error.c_str());
    return 1;
  }
  // A file without video fails the same way with every encoder: said once.
  int32_t videoStreams = 0;
  if (GetFileStreams(file.c_str(), &videoStreams, nullptr, nullptr) == 0 && videoStreams == 0) {
    std::fprintf(stderr, "ostrel proxy: %s: %s, so no proxy was written\n", file.c_str(), noVideoReason(file).c_str());
    return 1;
  }
  if (verbose) SetGlobalLogCallback(printLogLine);

  const std::vector<std::string> candidates = encoder.empty() ? listedEncoders() : std::vector<std::string>{encoder};
  int status = 1;
  for (const std::string& name : candidates) {
    std::printf("%s: trying %s at %ld kbit/s\n", out.c_str(), name.c_str(), kbps);
    std::fflush(stdout);
    char message[512] = "";
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = CreateProxyFile(file.c_str(), out.c_str(), name.c_str(), 0,
                                           static_cast<int32_t>(kbps), 0, message, sizeof message);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result == 0) {
      std::printf("%s: written with %s in %.2f s\n", out.c_str(), name.c_str(), seconds);
      status = 0;
      break;
    }
    std::fprintf(stderr, "ostrel proxy: %s: %s\n", name.c_str(), message);
    // Only an encoder that cannot run here is worth replacing; a bad input
    // or output fails the same way with every encoder.
    if (std::string(message) != "Failed to open encoder." && std::string(message) != "Specified encoder not found.") {
      break;
    }
  }
  if (verbose) SetGlobalLogCallback(nullptr);
  if (status != 0) std::fprintf(stderr, "ostrel proxy: no proxy was written\n");
  return status;
}

}  // namespace ostrel::host
