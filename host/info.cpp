// ostrel info FILE: video properties of a file.
#include <cstdio>
#include <cstring>

#include <ostrel/media.h>

#include "commands.h"

namespace ostrel::host {

int runInfo(int argc, char** argv) {
  if (argc != 1 || !std::strcmp(argv[0], "--help")) {
    std::fprintf(argc == 1 ? stdout : stderr, "usage: ostrel info FILE\n");
    return argc == 1 ? 0 : 2;
  }
  std::fprintf(stderr, "ostrel info: not available yet\n");
  return 1;
}

}  // namespace ostrel::host
