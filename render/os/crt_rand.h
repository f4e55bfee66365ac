// The C runtime's srand/rand pair as the host's original platform defines
// it: a 15-bit linear congruential generator whose state belongs to the
// calling thread, so a seed repeats the same sequence on any thread.
#pragma once

#include <cstdint>

namespace ostrel::render {

// Sets the calling thread's state; a thread that never seeds starts at 1.
void crtSrand(uint32_t seed);

// Next value of the calling thread's sequence, 0 to 32767.
int crtRand();

}  // namespace ostrel::render
