// A seeded 15-bit linear congruential generator (multiplier 214013,
// increment 2531011, bits 16 to 30 of the state), the srand/rand sequence
// hosts' scenes were made with: its state belongs to the calling thread, so a
// seed repeats the same sequence on any thread. The focus lines of the shape
// layer draw with it.
#pragma once

#include <cstdint>

namespace ostrel::render {

// Sets the calling thread's state; a thread that never seeds starts at 1.
void seedRand(uint32_t seed);

// Next value of the calling thread's sequence, 0 to 32767.
int nextRand();

}  // namespace ostrel::render
