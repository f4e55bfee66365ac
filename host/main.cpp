// ostrel: the reference host of the Ostrel engine.
#include <cstdio>
#include <cstring>

#include "commands/commands.h"
#include "graph/text_layout.h"

namespace {

using ostrel::host::Command;

// Picks a subcommand by the first argument from one table that also supplies the usage text, so a
// row here makes a command both callable and listed. Help is answered before the fonts are loaded;
// loading comes once, ahead of the table search. The command's return value becomes the exit
// status, while a missing or unknown command gives 2.
const Command kCommands[] = {
    {"info", "print a media file's video properties and the FFmpeg build", ostrel::host::runInfo},
    {"export", "compose a scene and encode it to a video file with sound", ostrel::host::runExport},
    {"frame", "write one output frame of a scene as a PNG or JPEG, as the export draws it", ostrel::host::runFrame},
    {"thumbs", "write a contact sheet of thumbnails as a PNG", ostrel::host::runThumbs},
    {"waveform", "write a waveform file of the audio, and a PNG plot of it", ostrel::host::runWaveform},
    {"proxy", "transcode a half-size intra-only proxy, falling back to libx264", ostrel::host::runProxy},
    {"play", "play a file in real time with sound; report frames shown, dropped, sync", ostrel::host::runPlay},
};

void printUsage(FILE* out) {
  std::fprintf(out, "usage: ostrel COMMAND [ARGS...]\n\ncommands:\n");
  for (const Command& c : kCommands) std::fprintf(out, "  %-10s %s\n", c.name, c.summary);
  std::fprintf(out, "\n'ostrel COMMAND --help' describes one command.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    printUsage(stdout);
    return 0;
  }
  ostrel::host::loadFonts();
  for (const Command& c : kCommands) {
    // The program's and the command's names are cut off, so a command counts its own arguments
    // from 0: `ostrel info a.mp4` reaches runInfo with argc 1 and argv[0] "a.mp4".
    if (!std::strcmp(argv[1], c.name)) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "ostrel: unknown command '%s'\n\n", argv[1]);
  printUsage(stderr);
  return 2;
}
