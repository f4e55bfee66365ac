// How many CPUs this process may run on. std::thread::hardware_concurrency
// counts the machine's online CPUs; a process started under taskset, or in
// a container limited to a set of CPUs, may use only those of its affinity
// mask, and thread pools sized by the machine would oversubscribe them.
#pragma once

#include <sched.h>

#include <thread>

namespace ostrel::common {

// The CPUs of the calling thread's affinity mask (inherited by the threads
// it starts), at least 1; the machine's count where the mask cannot be read
// (more CPUs than a cpu_set_t holds).
inline unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    if (const int count = CPU_COUNT(&set); count > 0) return unsigned(count);
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1;
}

}  // namespace ostrel::common
