// The subcommands of the ostrel host. Each takes the arguments after its own
// name and returns the process exit status.
#pragma once

namespace ostrel::host {

struct Command {
  const char* name;
  const char* summary;
  int (*run)(int argc, char** argv);
};

int runInfo(int argc, char** argv);
int runThumbs(int argc, char** argv);
int runExport(int argc, char** argv);
int runFrame(int argc, char** argv);
int runWaveform(int argc, char** argv);
int runProxy(int argc, char** argv);
int runPlay(int argc, char** argv);

}  // namespace ostrel::host
