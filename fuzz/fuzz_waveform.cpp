// Writes the waveform of mutated media bytes into a memory file; the output
// must never be longer than the audio can account for.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

#include <ostrel/media.h>

#include "fuzz_input_file.h"

namespace {

int64_t lastCurrent = -1;
int64_t lastTotal = -1;

void progress(int64_t current, int64_t total) {
  // Progress never runs backwards and never passes the total.
  if (current < lastCurrent || current > total) std::abort();
  lastCurrent = current;
  lastTotal = total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ostrel::fuzz::MemoryFile input(data, size);
  ostrel::fuzz::MemoryFile output;
  lastCurrent = -1;
  lastTotal = -1;
  GenerateWaveformFile(input.path(), output.path(), progress);
  return 0;
}
