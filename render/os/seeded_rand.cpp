#include "seeded_rand.h"

namespace ostrel::render {

namespace {
thread_local uint32_t randomState = 1;
}

void seedRand(uint32_t seed) { randomState = seed; }

int nextRand() {
  // Unsigned arithmetic wraps modulo 2^32, as the state must.
  randomState = randomState * 214013u + 2531011u;
  return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

}  // namespace ostrel::render
