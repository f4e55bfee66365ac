#include "crt_rand.h"

namespace ostrel::render {

namespace {
thread_local uint32_t randomState = 1;
}

void crtSrand(uint32_t seed) { randomState = seed; }

int crtRand() {
  // Unsigned arithmetic wraps modulo 2^32, as the runtime's state does.
  randomState = randomState * 214013u + 2531011u;
  return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

}  // namespace ostrel::render
