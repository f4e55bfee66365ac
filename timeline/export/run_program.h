// Runs a program without a shell and collects what it prints.
#pragma once

#include <string>
#include <vector>

namespace ostrel::host {

struct ProgramRun {
  bool started = false;  // false: the program could not be run at all
  int exitStatus = -1;   // its exit status; -1 when a signal ended it
  std::string output;    // standard output and standard error, interleaved
};

// Runs argv[0] (looked up on PATH when it has no slash) with the arguments
// argv[1..], each passed as it is, standard input from /dev/null, and waits
// for it to exit.
ProgramRun runProgram(const std::vector<std::string>& argv);

}  // namespace ostrel::host
